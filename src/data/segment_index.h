#pragma once
// The pseudo segment index rule: in a segment index field, a value above 0x4000
// names a placement entry, whose segment stands in for it. An entry that no placed
// communal has filled is invalid input.
#include <cstddef>
#include <cstdint>

#include "conversion/placement_table.h"
#include "bytes/failure.h"
#include "omf/index_field.h"
#include "omf/record.h"

namespace kavro {

// An index field as the converters see it once the rule applied: the value (for a
// pseudo segment index, the placed communal's segment), the bytes the field took
// in the input, and the placement entry it named (0 for none).
struct ResolvedIndex {
    std::uint16_t value = 0;
    std::uint8_t width = 0;
    std::uint16_t placement = 0;
};

// A field taken as it stands: an index that is no segment index, or one read
// where the rule does not apply.
inline ResolvedIndex unresolved_index(IndexField field) { return {field.value, field.width, 0}; }

inline ResolvedIndex resolve_segment_index(IndexField field, const PlacementTable& placements) {
    if (field.value <= kPseudoSegmentBase) return unresolved_index(field);
    const std::size_t entry = field.value - kPseudoSegmentBase;
    if (entry >= kPlacementEntries) fail_invalid_input();
    const PlacementEntry& placed = placements.entries[entry];
    if (placed.segment == 0) fail_invalid_input();
    return {placed.segment, field.width, static_cast<std::uint16_t>(entry)};
}

inline ResolvedIndex read_segment_index(RecordReader& reader, const PlacementTable& placements) {
    return resolve_segment_index(reader.index(), placements);
}

}  // namespace kavro
