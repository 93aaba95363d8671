#pragma once
// Calls the run's undecorator (built in or plug-in) on one name, writing its
// counted result at the output cursor. A plug-in runs under the fault guard.
#include <cstdint>

#include "names/undecorator.h"
#include "omf/counted_name.h"
#include "omf/output_stream.h"

namespace kavro {

// Moves the cursor past the written name. Returns the import-name result: bit 0
// of the undecorator's result.
std::uint8_t call_undecorator(OutputStream& out, CountedName input,
                              const UndecoratorSettings& undecorator);

}  // namespace kavro
