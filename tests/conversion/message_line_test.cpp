// A line built from its parts gives exactly what printf gives for its format.
#include "conversion/message_line.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
}  // namespace kavro
