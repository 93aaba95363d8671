#pragma once
// FIXUPP (32-bit): reduced to Offset32 fixups, with import-pointer references rewritten.
#include "front/conversion_state.h"

namespace kavro {

void convert_fixupp(ConversionState& state, const Record& record);

}  // namespace kavro
