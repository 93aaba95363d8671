#include "names/undecorator.h"

#include <cstring>

namespace kavro {

std::uint32_t KAVRO_UNDECORATOR_CALL builtin_undecorate_name(const unsigned char* input_name,
                                                             unsigned char* output_name,
                                                             std::uint32_t, std::uint32_t) {
    std::memmove(output_name, input_name, std::size_t{input_name[0]} + 1);
    return 0;
}

}  // namespace kavro
