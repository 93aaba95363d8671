/*
 * Builds each fixup message as a chain of MessageLine pieces that ends by sending the line to the
 * caller's sink. The pieces must spell out the patterns given in the header, so a change to either
 * has to be made in both.
 */
#include "fixups/fixup_messages.h"

#include "conversion/message_line.h"

namespace kavro {

void report_code_byte_change(TextSink& sink, std::size_t offset, unsigned byte_number,
                             std::uint8_t old_byte, std::uint8_t new_byte) {
    MessageLine()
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
    // Offset 0x1f0 with bytes 0x0a and 0xff prints as 0x1f0, 0A and FF.
    MessageLine()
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
    MessageLine()
        .text("KAVRO: New file offset ")
        .alternate_hex(offset)
        .text(": Import pointer reference not rewritten.\n")
        .send(sink);
}

}  // namespace kavro
