#pragma once
// CEXTDEF: externals named by logical name index, written as an EXTDEF carrying the names.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_cextdef(ConversionState& state, const Record& record);

}  // namespace kavro
