#pragma once
// FIXUP subrecords of a 32-bit FIXUPP record. An Offset32 subrecord is read with
// its threads resolved: the frame and target are as if written in the subrecord
// itself (F = 0, T = 0), with the pseudo segment index rule applied to an F0 frame
// datum and a T0/T4 target datum.
#include <cstdint>

#include "data/segment_index.h"
#include "fixups/fixup_threads.h"
#include "omf/record.h"

namespace kavro {

// Bit 7 of a subrecord's first byte: 1 for FIXUP, 0 for THREAD.
inline bool is_fixup_subrecord(std::uint8_t first_byte) { return (first_byte & 0x80) != 0; }

// Location 9 of the first locat byte: a 32-bit offset, the one kind the target
// linker takes.
inline bool is_offset32(std::uint8_t first_locat) { return (first_locat & 0x3C) == 0x24; }

inline constexpr std::uint8_t kSegmentRelativeBit = 0x40;  // M bit of the first locat byte
inline constexpr std::uint8_t kNoDisplacementBit = 0x04;   // P bit of the fixup data byte

inline constexpr unsigned kFrameF0 = 0;
inline constexpr unsigned kFrameF2 = 2;
inline constexpr unsigned kFrameF4 = 4;
inline constexpr unsigned kFrameF5 = 5;

struct FixupSubrecord {
    std::uint8_t locat = 0;            // first locat byte: M, location, offset bits 9-8
    std::uint8_t data_offset_low = 0;  // second locat byte
    std::uint8_t fix_data = 0;         // always F = 0 and T = 0 once threads are resolved
    ResolvedIndex frame_datum;         // frame methods F0 to F3
    ResolvedIndex target_datum;
    std::uint32_t displacement = 0;    // when P = 0

    std::uint32_t data_offset() const {
        return (std::uint32_t{locat & 3u} << 8) | data_offset_low;
    }
    bool segment_relative() const { return (locat & kSegmentRelativeBit) != 0; }
    unsigned frame_method() const { return (fix_data >> 4) & 7u; }
    bool has_frame_datum() const { return frame_method() < 4; }
    bool has_displacement() const { return (fix_data & kNoDisplacementBit) == 0; }
    // T2 and T6 name an external index, T0 and T4 a segment index.
    bool targets_external() const { return (fix_data & 3) == 2; }
    bool targets_segment() const { return (fix_data & 3) == 0; }

    void set_frame_method(unsigned method) {
        fix_data = static_cast<std::uint8_t>((fix_data & 0x8F) | (method << 4));
    }
};

// Reads an Offset32 FIXUP subrecord, resolving the threads it names.
FixupSubrecord read_fixup_subrecord(RecordReader& reader, const InputImage& input,
                                    const FixupThreads& threads,
                                    const PlacementTable& placements);

// Steps over a FIXUP subrecord without resolving or checking anything in it.
void skip_fixup_subrecord(RecordReader& reader);

}  // namespace kavro
