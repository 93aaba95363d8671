#pragma once
// Walks the input image record by record, in file order, to its end, handing
// each record to the converter its type calls for.
#include "conversion/conversion_state.h"

namespace kavro {

void run_record_loop(ConversionState& state);

}  // namespace kavro
