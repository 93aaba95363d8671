#pragma once
// One line of text built in place from its parts, with printf's results for the
// few conversions the messages and declarations use, and passed on whole. Lines
// that a large module prints by the million (a message per import reference, a
// declaration per communal) cost a fraction of what formatting through printf does.
// Every line is far below the capacity; a part that would not fit is left out
// rather than written past it.
#include <bit>
#include <cstddef>
#include <cstdint>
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
        return hex(value, 'a');
    }
    // %X
    MessageLine& upper_hex(std::size_t value) { return hex(value, 'A'); }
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
    // `ten` is the digit of ten: 'a' or 'A'.
    MessageLine& hex(std::size_t value, char ten) {
        const std::size_t count =
            value == 0 ? 1 : (static_cast<std::size_t>(std::bit_width(value)) + 3) / 4;
        if (count > 8) {
            char out[2 * sizeof(std::size_t)];
            const char* digits = ten == 'a' ? "0123456789abcdef" : "0123456789ABCDEF";
            for (std::size_t i = count; i > 0; --i, value >>= 4) out[i - 1] = digits[value & 0xF];
            return append(out, count);
        }
        // Offsets and sizes: the eight digits of 32 bits made at once, a digit to
        // a byte, the first one in the top byte; then turned into characters.
        std::uint64_t nibbles = value;
        nibbles = (nibbles | nibbles << 16) & 0x0000FFFF0000FFFFull;
        nibbles = (nibbles | nibbles << 8) & 0x00FF00FF00FF00FFull;
        nibbles = (nibbles | nibbles << 4) & 0x0F0F0F0F0F0F0F0Full;
        constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
        const std::uint64_t letters = ((nibbles + 6 * kEachByte) >> 4) & kEachByte;
        const std::uint64_t chars = nibbles + '0' * kEachByte +
                                    letters * static_cast<std::uint64_t>(ten - '0' - 10);
        char out[8];
        for (unsigned i = 0; i < 8; ++i) out[i] = static_cast<char>(chars >> (56 - 8 * i));
        return append(out + 8 - count, count);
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
