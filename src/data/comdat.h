#pragma once
// COMDAT: sections become a PUBDEF and data appended to an ordinary segment.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_comdat(ConversionState& state, const Record& record);

}  // namespace kavro
