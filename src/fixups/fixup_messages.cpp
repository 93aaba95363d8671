#include "fixups/fixup_messages.h"

#include <cstring>
#include <string_view>

namespace kavro {

namespace {

// One message line built in place; every message here is far below its capacity.
class Line {
public:
    Line& text(std::string_view part) {
        const std::size_t count = part.size() < sizeof buffer_ - size_ ? part.size()
                                                                       : sizeof buffer_ - size_;
        std::memcpy(buffer_ + size_, part.data(), count);
        size_ += count;
        return *this;
    }
    // %#x: lowercase hex with a "0x" prefix, except for 0, which prints "0".
    Line& alternate_hex(std::size_t value) {
        if (value == 0) return text("0");
        text("0x");
        char digits[sizeof(std::size_t) * 2];
        int count = 0;
        for (; value != 0; value >>= 4) digits[count++] = "0123456789abcdef"[value & 0xF];
        while (count > 0) put(digits[--count]);
        return *this;
    }
    // %02X of a byte.
    Line& byte_hex(std::uint8_t value) {
        put("0123456789ABCDEF"[value >> 4]);
        put("0123456789ABCDEF"[value & 0xF]);
        return *this;
    }
    // %u
    Line& decimal(unsigned value) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(digits[--count]);
        return *this;
    }
    void send(TextSink& sink) const { sink.append(std::string_view(buffer_, size_)); }

private:
    void put(char c) {
        if (size_ < sizeof buffer_) buffer_[size_++] = c;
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
