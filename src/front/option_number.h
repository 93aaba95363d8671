#pragma once
// Numbers in options are read like C's strtoul with base 0 and a 32-bit unsigned
// long: white space, a sign, then 0x/0X hexadecimal, a leading 0 octal, or
// decimal; reading stops at the first character that is not a digit.
#include <cstdint>

namespace kavro {

// A magnitude above 0xFFFFFFFF gives 0xFFFFFFFF whatever the sign; otherwise a
// minus sign negates the value modulo 2^32.
std::uint32_t read_option_number(const char* text);

}  // namespace kavro
