#pragma once
// One line of text built in place from its parts, with printf's results for the
// few conversions the messages and declarations use, and passed on whole. Lines
// that a large module prints by the million (a message per import reference, a
// declaration per communal) cost a fraction of what formatting through printf does.
// Every line is far below the capacity; a part that would not fit is left out
// rather than written past it.
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "conversion/text_sink.h"

namespace kavro {

class MessageLine {
public:
    // Provided, so that MessageLine() leaves the buffer as it is instead of zeroing it.
    MessageLine() {}

    template <std::size_t N>
    MessageLine& text(const char (&part)[N]) {
        return append(part, N - 1);
    }
    // %.*s: at most `count` characters, up to a zero byte among them.
    MessageLine& chars(const char* part, std::size_t count) {
        const void* zero = std::memchr(part, 0, count);
        return append(part, zero == nullptr ? count : static_cast<const char*>(zero) - part);
    }
    // %#x: lowercase hex with a "0x" prefix, except for 0, which prints "0".
    MessageLine& alternate_hex(std::size_t value) {
        if (value == 0) return text("0");
        text("0x");
        return hex(value, "0123456789abcdef");
    }
    // %X
    MessageLine& upper_hex(std::size_t value) { return hex(value, "0123456789ABCDEF"); }
    // %02X of a byte.
    MessageLine& byte_hex(std::uint8_t value) {
        const char digits[2] = {"0123456789ABCDEF"[value >> 4], "0123456789ABCDEF"[value & 0xF]};
        return append(digits, 2);
    }
    // %u
    MessageLine& decimal(unsigned value) {
        char digits[10];
        std::size_t first = sizeof digits;
        do {
            digits[--first] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return append(digits + first, sizeof digits - first);
    }
    void send(TextSink& sink) const { sink.append(std::string_view(buffer_, size_)); }

private:
    MessageLine& hex(std::size_t value, const char (&digits)[17]) {
        char out[2 * sizeof(std::size_t)];
        const std::size_t count =
            value == 0 ? 1 : (static_cast<std::size_t>(std::bit_width(value)) + 3) / 4;
        for (std::size_t i = count; i > 0; --i, value >>= 4) out[i - 1] = digits[value & 0xF];
        return append(out, count);
    }
    MessageLine& append(const char* part, std::size_t count) {
        if (count <= sizeof buffer_ - size_) {
            std::memcpy(buffer_ + size_, part, count);
            size_ += count;
        }
        return *this;
    }
    char buffer_[320];
    std::size_t size_ = 0;
};

}  // namespace kavro
