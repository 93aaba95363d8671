#pragma once
// Where each placed communal went. The input addresses a placed communal's data
// with the pseudo segment index 0x4000 + its external index; the entry number is
// that external index, so entries 1 to 8,191 are usable and entry 0 never is.
#include <array>
#include <cstddef>
#include <cstdint>

#include "omf/failure.h"
#include "omf/index_field.h"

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

// The pseudo segment index rule for a segment index field: a value above 0x4000
// names a placement entry and is replaced by that entry's segment. An entry that
// no placed communal has filled is invalid input.
inline IndexField resolve_segment_index(IndexField field, const PlacementTable& placements) {
    if (field.value > kPseudoSegmentBase) {
        const std::size_t entry = field.value - kPseudoSegmentBase;
        if (entry >= kPlacementEntries) fail_invalid_input();
        const PlacementEntry& placed = placements.entries[entry];
        if (placed.segment == 0) fail_invalid_input();
        field.placement = static_cast<std::uint16_t>(entry);
        field.value = placed.segment;
    }
    return field;
}

}  // namespace kavro
