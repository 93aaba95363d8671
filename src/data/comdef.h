#pragma once
// COMDEF (and retagged LCOMDEF): communals become externals; placed ones get storage
// in their segment, printed ones a Pascal declaration.
#include "conversion/conversion_state.h"

namespace kavro {

void convert_comdef(ConversionState& state, const Record& record);

}  // namespace kavro
