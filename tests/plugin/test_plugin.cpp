// A plug-in undecorator for the tests of plug-in loading: it writes "x" before
// the input name and returns 0x0101, and for the name "fault" it writes through
// an invalid address, as a faulty plug-in would.
#include <cstdint>
#include <cstring>

#include "names/undecorator.h"

namespace {
unsigned char* volatile invalid_address = nullptr;
}

extern "C" std::uint32_t KAVRO_UNDECORATOR_CALL UndecorateName(const unsigned char* input_name,
                                                               unsigned char* output_name,
                                                               std::uint32_t, std::uint32_t) {
    const std::size_t length = input_name[0];
    if (length == 5 && std::memcmp(input_name + 1, "fault", 5) == 0) *invalid_address = 1;
    const std::size_t kept = length < 255 ? length : 254;
    output_name[0] = static_cast<unsigned char>(kept + 1);
    output_name[1] = 'x';
    std::memmove(output_name + 2, input_name + 1, kept);
    return 0x0101;
}
