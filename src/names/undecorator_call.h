#pragma once
// Calls the run's undecorator (built in or plug-in) on one name, writing its
// counted result at the output cursor.
#include <cstdint>

#include "front/conversion_state.h"
#include "omf/counted_name.h"

namespace kavro {

// Returns the import-name result: bit 0 of the undecorator's result.
std::uint8_t call_undecorator(ConversionState& state, CountedName input);

}  // namespace kavro
