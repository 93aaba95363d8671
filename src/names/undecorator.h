#pragma once
// The one interface of every undecorator, built in or loaded from a plug-in:
// a counted name in, a counted name written at `output_name`, and the
// import-name result (1 when the import prefix __imp_ was removed). The
// signature and calling convention are those of the plug-in header.
#include <cstdint>

#include "kavro/undecorate_name.h"

namespace kavro {

using UndecorateNameFunction = kavro_undecorate_name_function;

// Never makes a name longer, so it writes at most 256 bytes at `output_name`.
// Only reads the counted name at `input_name`, not the bytes after it.
std::uint32_t KAVRO_UNDECORATOR_CALL builtin_undecorate_name(const unsigned char* input_name,
                                                             unsigned char* output_name,
                                                             std::uint32_t keep_leading,
                                                             std::uint32_t keep_end);

// Which undecorator a run uses and how: the built-in one or a plug-in's, which
// runs under the fault guard, and the /U options.
struct UndecoratorSettings {
    UndecorateNameFunction function = builtin_undecorate_name;
    bool plugin = false;        // /UU replaced the built-in one
    bool disabled = false;      // /U-
    bool keep_leading = false;  // /U_*
    bool keep_end = false;      // /U*_
};

}  // namespace kavro
