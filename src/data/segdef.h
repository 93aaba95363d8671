#pragma once
// SEGDEF: written in the 32-bit form and registered in the segment table.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_segdef(ConversionState& state, const Record& record);

}  // namespace kavro
