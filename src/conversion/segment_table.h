#pragma once
// Per segment: where the 4-byte segment length of its output SEGDEF lies (the
// declared length, grown by placed communals and COMDATs), and how much LEDATA and
// LIDATA data it has received (the data size, where the next data record goes).
#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/failure.h"

namespace kavro {

inline constexpr std::uint32_t kMaxSegments = 255;

struct SegmentTable {
    std::uint32_t count = 0;
    std::array<std::size_t, kMaxSegments + 1> length_field{};    // output-stream offsets
    std::array<std::size_t, kMaxSegments + 1> checksum_field{};  // output-stream offsets
    std::array<std::uint32_t, kMaxSegments + 1> data_size{};     // indices 0 to 255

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
    // The checksum byte of the segment's output SEGDEF: whoever changes the segment
    // length in that record sets it to 0 (checksum not computed), since a copied
    // 32-bit SEGDEF keeps the input's checksum, which no longer fits.
    std::size_t checksum_field_of(std::uint32_t segment) const {
        if (segment == 0 || segment > count) fail_invalid_input();
        return checksum_field[segment];
    }
};

}  // namespace kavro
