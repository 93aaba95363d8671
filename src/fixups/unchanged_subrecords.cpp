#include "fixups/unchanged_subrecords.h"

#include <algorithm>
#include <cstring>

#include "bytes/little_endian.h"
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

// By fixup data byte: the target rule of the subrecords that may go out as they
// came (no thread, a frame other than F0, F2 and F4; a limit of 0 for the rest),
// where the target datum lies, and whether a displacement follows it. A frame datum
// (F1, F3) comes first; only its 1-byte form is looked at here, and a frame index
// from 128 on takes the general way.
struct alignas(8) FixDataRule {
    TargetRule target;
    std::uint8_t target_at = 3;
    std::uint8_t wide_frame = 0;    // 0x80 when a frame datum comes first
    std::uint8_t displacement = 0;  // 1 when a displacement follows the target datum
};

struct FixDataRules {
    FixDataRule rule[256] = {};
    constexpr FixDataRules() {
        constexpr unsigned kRewrittenFrames = 1u << kFrameF0 | 1u << kFrameF2 | 1u << kFrameF4;
        for (unsigned fix_data = 0; fix_data < 256; ++fix_data) {
            const unsigned frame_method = (fix_data >> 4) & 7u;
            if ((fix_data & (kFrameThreadBit | kTargetThreadBit)) != 0) continue;
            if ((kRewrittenFrames >> frame_method & 1u) != 0) continue;
            rule[fix_data].target = target_rule(fix_data & 3u);
            rule[fix_data].displacement = (fix_data & kNoDisplacementBit) == 0 ? 1 : 0;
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
    const std::size_t inside = data.length < 4 ? 0 : std::min(data.length - 3, kDataOffsets);
    // A displacement is added to the data, which must be there.
    locations_[0] = data.present ? inside : kDataOffsets;
    locations_[1] = data.present ? inside : 0;
    data_start_ = data.start;
}

// Every test is made, and then all are judged at once with one branch: the kinds of
// fixups in code, and the widths of their index fields, follow no pattern that a
// branch predictor could learn.
inline bool UnchangedSubrecords::copied(const std::uint8_t* subrecord, std::size_t& length,
                                        bool& displacement) const {
    const FixDataRule& rule = kFixDataRules.rule[subrecord[2]];
    const bool located = located_offset(subrecord) < locations_[rule.displacement];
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
    displacement = rule.displacement != 0;
    return located & narrow_frame & shortest & (target < rule.target.limit) & (flags == 0);
}

UnchangedSubrecords::Run UnchangedSubrecords::copy_run(std::size_t at, std::uint8_t* out,
                                                       OutputStream& output) const {
    Run run{at, 0};
    if (iterated_) return run;  // every fixup of iterated data is reported
    // Here a whole kRead bytes follow each subrecord's start inside the record.
    while (run.end < tail_start_) {
        const std::uint8_t* subrecord = input_ + run.end;
        std::size_t length;
        bool displacement;
        if (!copied(subrecord, length, displacement)) return run;
        std::memcpy(out + run.written, subrecord, kRead);
        if (displacement) {
            // Its 4 bytes are added to the data at the location, and the subrecord
            // goes out without them.
            if (end_ - run.end < length + 4) return run;
            const std::size_t location = data_start_ + (located_offset(subrecord) & 0x3FFu);
            std::uint8_t* data = output.written(location, 4);
            store_u32(data, load_u32(data) + load_u32(subrecord + length));
            out[run.written + 2] |= kNoDisplacementBit;
            run.written += length;
            run.end += length + 4;
            continue;
        }
        run.written += length;
        run.end += length;
    }
    while (run.end < end_) {
        const std::uint8_t* subrecord = tail_ + (run.end - tail_start_);
        std::size_t length;
        bool displacement;
        if (!copied(subrecord, length, displacement) || displacement || length > end_ - run.end)
            break;
        std::memcpy(out + run.written, subrecord, kRead);
        run.written += length;
        run.end += length;
    }
    return run;
}

}  // namespace kavro
