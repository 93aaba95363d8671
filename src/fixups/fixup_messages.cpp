#include "fixups/fixup_messages.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace kavro {

namespace {

// One message line built in place. Every message here is far below the line's
// capacity; a part that would not fit is left out rather than written past it.
class Line {
public:
    // Provided, so that Line() leaves the buffer as it is instead of zeroing it.
    Line() {}

    template <std::size_t N>
    Line& text(const char (&part)[N]) {
        return append(part, N - 1);
    }
    // %#x: lowercase hex with a "0x" prefix, except for 0, which prints "0".
    Line& alternate_hex(std::size_t value) {
        if (value == 0) return text("0");
        char digits[2 + 2 * sizeof(std::size_t)] = {'0', 'x'};
        const std::size_t count = (static_cast<std::size_t>(std::bit_width(value)) + 3) / 4;
        for (std::size_t i = count; i > 0; --i, value >>= 4)
            digits[1 + i] = "0123456789abcdef"[value & 0xF];
        return append(digits, 2 + count);
    }
    // %02X of a byte.
    Line& byte_hex(std::uint8_t value) {
        const char digits[2] = {"0123456789ABCDEF"[value >> 4], "0123456789ABCDEF"[value & 0xF]};
        return append(digits, 2);
    }
    // %u
    Line& decimal(unsigned value) {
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
    Line& append(const char* part, std::size_t count) {
        if (count <= sizeof buffer_ - size_) {
            std::memcpy(buffer_ + size_, part, count);
            size_ += count;
        }
        return *this;
    }
    char buffer_[128];
    std::size_t size_ = 0;
};

}  // namespace

void report_code_byte_change(TextSink& sink, std::size_t offset, unsigned byte_number,
                             std::uint8_t old_byte, std::uint8_t new_byte) {
    Line()
        .text("KAVRO: New file offset ")
        .alternate_hex(offset)
        .text(": ")
        .decimal(byte_number)
        .text(" Code byte change: ")
        .byte_hex(old_byte)
        .text(" -> ")
        .byte_hex(new_byte)
        .text(".\n")
        .send(sink);
}

void report_fixup_byte_change(TextSink& sink, std::size_t offset, std::uint8_t old_byte,
                              std::uint8_t new_byte) {
    Line()
        .text("KAVRO: New file offset ")
        .alternate_hex(offset)
        .text(": ^-> Fixup byte change: ")
        .byte_hex(old_byte)
        .text(" -> ")
        .byte_hex(new_byte)
        .text(".\n")
        .send(sink);
}

void report_import_not_rewritten(TextSink& sink, std::size_t offset) {
    Line()
        .text("KAVRO: New file offset ")
        .alternate_hex(offset)
        .text(": Import pointer reference not rewritten.\n")
        .send(sink);
}

}  // namespace kavro
