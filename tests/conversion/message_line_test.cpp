// A line built from its parts gives exactly what printf gives for its format.
#include "conversion/message_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace kavro {
namespace {

TEST(MessageLine, DeclarationMatchesPrintf) {
    // The length is given for the third name because a plain literal would end at its zero byte.
    const std::string names[] = {"", "v", std::string("ab\0cd", 5), std::string(255, 'x')};
    const unsigned sizes[] = {0, 1, 0xF, 0x10, 0xABC, 0x10000, 0x89ABCDEF, 0xFFFFFFFF};
    for (const std::string& name : names) {
        for (const unsigned size : sizes) {
            TextSink sink;
            MessageLine()
                .text("var ")
                .chars(name.data(), name.size())
                .text(" : array[1..$")
                .upper_hex(size)
                .text("] of Byte;\n")
                .send(sink);
            // The longest line takes 291 characters and a terminating zero: 255 of name, 8 of
            // digits and 28 of fixed text.
            char expected[400];
            // %.*s stops at a zero byte, so the third name must come out as "ab" from the builder
            // too.
            std::snprintf(expected, sizeof expected, "var %.*s : array[1..$%X] of Byte;\n",
                          static_cast<int>(name.size()), name.data(), size);
            EXPECT_EQ(sink.text(), expected) << name.size() << " " << size;
        }
    }
}

// Every digit and letter, in every place, and values past 32 bits.
TEST(MessageLine, HexMatchesPrintf) {
    const std::uint64_t values[] = {0, 9, 0xA, 0xF0, 0x1234567, 0x9ABCDEF0, 0xFEDCBA98, 0xFFFFFFFF,
                                    0x100000000, 0xFEDCBA9876543210};
    for (const std::uint64_t wide : values) {
        // Values past 32 bits only where a size holds them (not on 32-bit Windows).
        if (wide > std::numeric_limits<std::size_t>::max()) continue;
        const auto value = static_cast<std::size_t>(wide);
        TextSink sink;
        MessageLine().alternate_hex(value).text(" ").upper_hex(value).send(sink);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%#zx %zX", value, value);
        EXPECT_EQ(sink.text(), expected) << value;
    }
}

}  // namespace
}  // namespace kavro
