#pragma once
// LNAMES (and retagged LLNAMES): list names renamed through /CL and remembered by name index.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_lnames(ConversionState& state, const Record& record);

}  // namespace kavro
