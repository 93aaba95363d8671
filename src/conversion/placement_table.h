#pragma once
// Where each placed communal went. The input addresses a placed communal's data
// with the pseudo segment index 0x4000 + its external index; the entry number is
// that external index, so entries 1 to 8,191 are usable and entry 0 never is.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kavro {

struct PlacementEntry {
    std::uint16_t segment = 0;       // 0: never filled
    std::uint32_t base_offset = 0;   // the communal's first byte within the segment
    std::uint32_t bytes_placed = 0;  // data written for it so far
};

inline constexpr std::uint16_t kPseudoSegmentBase = 0x4000;
inline constexpr std::size_t kPlacementEntries = 8192;

struct PlacementTable {
    std::array<PlacementEntry, kPlacementEntries> entries{};
};

}  // namespace kavro
