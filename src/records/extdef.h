#pragma once
// EXTDEF (and retagged LEXTDEF): external names renamed and undecorated; the external table filled.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_extdef(ConversionState& state, const Record& record);

}  // namespace kavro
