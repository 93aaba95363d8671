/*
 * Turns option text into a 32-bit number in one forward pass, without reporting where it stopped
 * or whether it found a digit.
 */
#include "front/option_number.h"

namespace kavro {

namespace {
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above every base used here, so any other character, the ending zero byte included, stops the
    // digit loop.
    return 99;
}
}  // namespace

std::uint32_t read_option_number(const char* text) {
    const char* p = text;
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    unsigned base = 10;
    // A hex digit must follow the x: "0xg" is read as octal and gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (int digit; (digit = digit_value(*p)) < static_cast<int>(base); ++p) {
        value = value * base + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            // Clamping here keeps the next multiplication within 64 bits, however many digits
            // follow.
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

}  // namespace kavro
