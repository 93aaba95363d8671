#pragma once
// THEADR and LHEADR: the module's name, copied as it stands once it is found to lie
// inside the record.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_header(ConversionState& state, const Record& record);

}  // namespace kavro
