#pragma once
// PUBDEF (and retagged LPUBDEF): one 32-bit single-name PUBDEF per public.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_pubdef(ConversionState& state, const Record& record);

}  // namespace kavro
