#pragma once
// Per segment: where the 4-byte segment length of its output SEGDEF lies (the
// declared length, grown by placed communals and COMDATs), and how much LEDATA and
// LIDATA data it has received (the data size, where the next data record goes).
#include <array>
#include <cstddef>
#include <cstdint>

#include "omf/failure.h"

namespace kavro {

inline constexpr std::uint32_t kMaxSegments = 255;

struct SegmentTable {
    std::uint32_t count = 0;
    std::array<std::size_t, kMaxSegments + 1> length_field{};  // output-stream offsets
    std::array<std::uint32_t, kMaxSegments + 1> data_size{};   // indices 0 to 255
    // Output offset of each segment's SEGDEF checksum byte, recorded by the SEGDEF
    // converter once the record is written. Growing the declared length makes that
    // checksum wrong, so it is then set to 0 (not computed). 0 means not recorded:
    // no record's checksum byte can lie at offset 0.
    std::array<std::size_t, kMaxSegments + 1> checksum_position{};

    // Registers the next segment; a 256th SEGDEF is invalid input.
    std::uint32_t add(std::size_t length_field_position) {
        if (count >= kMaxSegments) fail_invalid_input();
        length_field[++count] = length_field_position;
        return count;
    }
    // A segment index that no SEGDEF defined is invalid input.
    std::size_t length_field_of(std::uint32_t segment) const {
        if (segment == 0 || segment > count) fail_invalid_input();
        return length_field[segment];
    }
};

}  // namespace kavro
