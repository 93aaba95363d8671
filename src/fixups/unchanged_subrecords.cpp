#include "fixups/unchanged_subrecords.h"

#include <algorithm>
#include <cstring>

#include "conversion/placement_table.h"
#include "fixups/fixup_subrecord.h"

namespace kavro {

namespace {

// What the fixup data byte of an unchanged subrecord says of the bytes after it:
// bit 0 is set for every fixup data byte that such a subrecord can have (no thread,
// no displacement, a frame other than F0, F2 and F4), bit 1 when a frame datum
// comes first (F1, F3), bits 2 and 3 hold the target method.
constexpr unsigned kUnchangedKind = 1;
constexpr unsigned kFrameDatumKind = 2;
constexpr unsigned kTargetMethodShift = 2;

struct FixDataKinds {
    std::uint8_t kind[256] = {};
    constexpr FixDataKinds() {
        constexpr unsigned kThreadsAndDisplacement =
            kFrameThreadBit | kTargetThreadBit | kNoDisplacementBit;
        constexpr unsigned kRewrittenFrames = 1u << kFrameF0 | 1u << kFrameF2 | 1u << kFrameF4;
        for (unsigned fix_data = 0; fix_data < 256; ++fix_data) {
            const unsigned frame_method = (fix_data >> 4) & 7u;
            if ((fix_data & kThreadsAndDisplacement) != kNoDisplacementBit) continue;
            if ((kRewrittenFrames >> frame_method & 1u) != 0) continue;
            kind[fix_data] = static_cast<std::uint8_t>(
                kUnchangedKind | (frame_method < 4 ? kFrameDatumKind : 0u) |
                (fix_data & 3u) << kTargetMethodShift);
        }
    }
};
constexpr FixDataKinds kFixDataKinds;

}  // namespace

UnchangedSubrecords::UnchangedSubrecords(const std::uint8_t* input, std::size_t end,
                                         const FixupData& data, bool iterated,
                                         const ExternalTable& externals)
    : input_(input), end_(end), iterated_(iterated), externals_(externals) {
    // The last kRead bytes before the end (fewer in an input that short), padded.
    tail_start_ = end >= kRead ? end - kRead : 0;
    std::memcpy(tail_, input + tail_start_, end - tail_start_);
    // Data offsets have 10 bits. Without data every one will do (no bytes change);
    // else the 4 bytes at it must lie inside the data.
    constexpr std::size_t kDataOffsets = 1024;
    if (!data.present)
        locations_ = kDataOffsets;
    else
        locations_ = data.length < 4 ? 0 : std::min(data.length - 3, kDataOffsets);
}

std::size_t UnchangedSubrecords::unchanged_length(const std::uint8_t* subrecord) const {
    // Every test is made, and then all are judged at once with one branch: the kinds
    // of fixups in code, and the widths of their index fields, follow no pattern that
    // a branch predictor could learn.
    const std::uint8_t locat = subrecord[0];
    const unsigned kind = kFixDataKinds.kind[subrecord[2]];
    const bool offset32_fixup = (locat & 0xBC) == 0xA4;  // FIXUP (bit 7), location 9

    const unsigned frame_first = subrecord[3];
    const unsigned frame_datum = (kind & kFrameDatumKind) >> 1;
    const std::size_t target_at = 3 + frame_datum * (1u + (frame_first >> 7));
    const unsigned first = subrecord[target_at];
    const unsigned wide = first >> 7;
    const unsigned pick_wide = 0u - wide;  // all ones for the 2-byte form
    const unsigned long_form = ((first & 0x7Fu) << 8) | subrecord[target_at + 1];
    const unsigned target = (long_form & pick_wide) | (first & ~pick_wide);
    const bool shortest = ((frame_datum == 0) | (frame_first != 0x80)) & (first != 0x80);

    const unsigned target_method = kind >> kTargetMethodShift;
    const bool listed = target <= kMaxExternals;
    const std::uint8_t flags = externals_.at(listed ? target : 0).flags;
    const bool flagged_external = (target_method == 2) & (!listed | (flags != 0));
    const bool placed_communal = (target_method == 0) & (target >= kPseudoSegmentBase);

    const std::size_t data_offset = (std::size_t{locat & 3u} << 8) | subrecord[1];
    const bool inside = data_offset < locations_;

    const bool unchanged = ((kind & kUnchangedKind) != 0) & offset32_fixup & shortest &
                           !flagged_external & !placed_communal & inside;
    return unchanged ? target_at + 1 + wide : 0;
}

std::size_t UnchangedSubrecords::run_end(std::size_t at) const {
    if (iterated_) return at;  // every fixup of iterated data is reported
    while (at < end_) {
        const std::uint8_t* subrecord = at < tail_start_ ? input_ + at : tail_ + (at - tail_start_);
        const std::size_t length = unchanged_length(subrecord);
        if (length == 0 || length > end_ - at) break;
        at += length;
    }
    return at;
}

}  // namespace kavro
