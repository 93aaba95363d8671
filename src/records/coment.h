#pragma once
// COMENT: default-library comments dropped, export definitions renamed, the rest copied.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_coment(ConversionState& state, const Record& record);

}  // namespace kavro
