#pragma once
// LEDATA: written in the 32-bit form at each segment's running data size.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_ledata(ConversionState& state, const Record& record);

}  // namespace kavro
