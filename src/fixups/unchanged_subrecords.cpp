#include "fixups/unchanged_subrecords.h"

#include <algorithm>
#include <cstring>

#include "conversion/placement_table.h"
#include "fixups/fixup_subrecord.h"

namespace kavro {

namespace {

// What a target method leaves unchanged: target data below `limit` (a segment
// index below the placed communals', an external that the table lists), and for
// externals, none with a flag (import pointers, absolute symbols).
struct TargetRule {
    std::uint16_t limit = 0;
    std::uint8_t external_flags = 0;  // the flags that make an external's fixup change
};

constexpr TargetRule target_rule(unsigned method) {
    switch (method) {
        case 0: return {kPseudoSegmentBase, 0};
        case 2: return {kMaxExternals + 1, 0xFF};
        default: return {0x8000, 0};  // every 15-bit index
    }
}

// By fixup data byte: the target rule of the subrecords that may be unchanged (no
// thread, no displacement, a frame other than F0, F2 and F4; a limit of 0 for the
// rest), and where the target datum lies. A frame datum (F1, F3) comes first; only
// its 1-byte form is looked at here, and a frame index from 128 on takes the general
// way.
struct alignas(8) FixDataRule {
    TargetRule target;
    std::uint8_t target_at = 3;
    std::uint8_t wide_frame = 0;  // 0x80 when a frame datum comes first
};

struct FixDataRules {
    FixDataRule rule[256] = {};
    constexpr FixDataRules() {
        constexpr unsigned kThreadsAndDisplacement =
            kFrameThreadBit | kTargetThreadBit | kNoDisplacementBit;
        constexpr unsigned kRewrittenFrames = 1u << kFrameF0 | 1u << kFrameF2 | 1u << kFrameF4;
        for (unsigned fix_data = 0; fix_data < 256; ++fix_data) {
            const unsigned frame_method = (fix_data >> 4) & 7u;
            if ((fix_data & kThreadsAndDisplacement) != kNoDisplacementBit) continue;
            if ((kRewrittenFrames >> frame_method & 1u) != 0) continue;
            rule[fix_data].target = target_rule(fix_data & 3u);
            if (frame_method < 4) {
                rule[fix_data].target_at = 4;
                rule[fix_data].wide_frame = 0x80;
            }
        }
    }
};
constexpr FixDataRules kFixDataRules;

// The 2 locat bytes as one number, turned so that it is below the count of fixup
// locations exactly when they make a FIXUP subrecord (bit 7) of location 9 with a
// data offset below that count: bit 6 (segment-relative or not) drops out, and
// every other bit but the offset's must match.
inline unsigned located_offset(const std::uint8_t* subrecord) {
    return ((unsigned{subrecord[0]} << 8 | subrecord[1]) ^ 0xA400u) & 0xBFFFu;
}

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

// Every test is made, and then all are judged at once with one branch: the kinds of
// fixups in code, and the widths of their index fields, follow no pattern that a
// branch predictor could learn.
inline bool UnchangedSubrecords::unchanged(const std::uint8_t* subrecord,
                                           std::size_t& length) const {
    const FixDataRule& rule = kFixDataRules.rule[subrecord[2]];
    const bool located = located_offset(subrecord) < locations_;
    const bool narrow_frame = (subrecord[3] & rule.wide_frame) == 0;

    // The two bytes at the target datum, its first byte on top: the 2-byte form is
    // their low 15 bits, the 1-byte form their top byte.
    const std::uint8_t* field = subrecord + rule.target_at;
    const unsigned both = unsigned{field[0]} << 8 | field[1];
    const unsigned wide = both >> 15;
    const unsigned target = (both & 0x7FFFu) >> (8u & (wide - 1u));
    const bool shortest = (both & 0xFF00u) != 0x8000u;
    const unsigned flags = externals_.at(target & kMaxExternals).flags & rule.target.external_flags;

    length = rule.target_at + 1u + wide;
    return located & narrow_frame & shortest & (target < rule.target.limit) & (flags == 0);
}

std::size_t UnchangedSubrecords::copy_run(std::size_t at, std::uint8_t* out) const {
    if (iterated_) return at;  // every fixup of iterated data is reported
    const std::size_t start = at;
    // Here a whole kRead bytes follow each subrecord's start inside the record.
    while (at < tail_start_) {
        const std::uint8_t* subrecord = input_ + at;
        std::size_t length;
        if (!unchanged(subrecord, length)) return at;
        std::memcpy(out + (at - start), subrecord, kRead);
        at += length;
    }
    while (at < end_) {
        const std::uint8_t* subrecord = tail_ + (at - tail_start_);
        std::size_t length;
        if (!unchanged(subrecord, length) || length > end_ - at) break;
        std::memcpy(out + (at - start), subrecord, kRead);
        at += length;
    }
    return at;
}

}  // namespace kavro
