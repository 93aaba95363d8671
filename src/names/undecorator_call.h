#pragma once
// Calls the run's undecorator (built in or plug-in) on one name, writing its
// counted result at the output cursor. A plug-in runs under the fault guard.
#include <cstdint>

#include "front/conversion_state.h"
#include "omf/counted_name.h"

namespace kavro {

// Moves the cursor past the written name. Returns the import-name result: bit 0
// of the undecorator's result.
std::uint8_t call_undecorator(ConversionState& state, CountedName input);

}  // namespace kavro
