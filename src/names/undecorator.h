#pragma once
// The one interface of every undecorator, built in or loaded from a plug-in:
// a counted name in, a counted name written at `output_name`, and the
// import-name result (1 when the import prefix __imp_ was removed).
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KAVRO_UNDECORATOR_CALL __stdcall
#else
#define KAVRO_UNDECORATOR_CALL
#endif

namespace kavro {

using UndecorateNameFunction = std::uint32_t(KAVRO_UNDECORATOR_CALL*)(
    const unsigned char* input_name, unsigned char* output_name, std::uint32_t keep_leading,
    std::uint32_t keep_end);

std::uint32_t KAVRO_UNDECORATOR_CALL builtin_undecorate_name(const unsigned char* input_name,
                                                             unsigned char* output_name,
                                                             std::uint32_t keep_leading,
                                                             std::uint32_t keep_end);

}  // namespace kavro
