#pragma once
// FIXUPP (32-bit): reduced to Offset32 fixups, with import-pointer references rewritten.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_fixupp(ConversionState& state, const Record& record);

}  // namespace kavro
