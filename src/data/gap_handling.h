#pragma once
// Gap handling for a real segment: a data record that starts beyond the segment's
// data size first gets the hole filled, by raising the repeat count of the iterated
// record just before it where that covers whole multiples of 65,536 repetitions,
// and by a gap-fill record of zero bytes for the rest.
#include <cstdint>

#include "conversion/conversion_state.h"

namespace kavro {

// Leaves the data size of `segment` (a real segment, below 256) at `offset`; call
// it only when the data size is below `offset`.
void fill_segment_gap(ConversionState& state, std::uint16_t segment, std::uint32_t offset);

}  // namespace kavro
