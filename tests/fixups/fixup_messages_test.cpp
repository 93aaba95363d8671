// The hand-formatted messages give exactly what printf gives for their formats.
#include "fixups/fixup_messages.h"

#include <gtest/gtest.h>

#include "fixups/fixup_run.h"

namespace kavro::test {
namespace {

TEST(FixupMessages, MatchPrintfFormatting) {
    // printf's %#x writes 0 without the 0x prefix and uses lowercase digits, so 0 and 0xAB are the
    // telling values here; 0xFFFFFFFF needs all eight digits.
    const unsigned offsets[] = {0, 1, 9, 0x10, 0xAB, 0x7C, 0xFFFF, 0x10000, 0x89ABCDEF, 0xFFFFFFFF};
    // Byte values use %02X instead: uppercase, and padded so that 0x0A prints as 0A.
    const std::uint8_t bytes[][2] = {{0x00, 0x36}, {0xFF, 0xE8}, {0x0A, 0xA0}, {0x15, 0x5B}};
    const unsigned numbers[] = {0, 1, 7, 10, 4294967295u};
    for (const unsigned offset : offsets) {
        for (const auto& pair : bytes) {
            for (const unsigned k : numbers) {
                // A new sink for each message, because the comparison is with the sink's whole
                // text.
                TextSink sink;
                report_code_byte_change(sink, offset, k, pair[0], pair[1]);
                EXPECT_EQ(sink.text(), code_change(offset, k, pair[0], pair[1]));
            }
            TextSink sink;
            report_fixup_byte_change(sink, offset, pair[0], pair[1]);
            EXPECT_EQ(sink.text(), fixup_change(offset, pair[0], pair[1]));
        }
        TextSink sink;
        report_import_not_rewritten(sink, offset);
        EXPECT_EQ(sink.text(), not_rewritten(offset));
    }
}

}  // namespace
}  // namespace kavro::test
