#pragma once
// LIDATA: written in the 32-bit form through the block rewriter.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_lidata(ConversionState& state, const Record& record);

}  // namespace kavro
