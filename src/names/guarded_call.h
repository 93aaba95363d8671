#pragma once
// Calls a plug-in undecorator so that a fault inside it (an access violation, a
// bus error, a division fault, an illegal instruction) ends the run with the
// invalid-input failure instead of killing the process.
#include <cstdint>

#include "names/undecorator.h"

namespace kavro {

std::uint32_t call_plugin_guarded(UndecorateNameFunction function, const unsigned char* input_name,
                                  unsigned char* output_name, std::uint32_t keep_leading,
                                  std::uint32_t keep_end);

}  // namespace kavro
