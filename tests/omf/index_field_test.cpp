/*
 * Checks the OMF index field in both directions and the bounds of the record reader. Values up to
 * 127 take one byte; larger ones take two, the high seven bits first with the top bit set, so 256
 * becomes 0x81 0x00.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bytes/failure.h"
#include "omf/output_stream.h"
#include "omf/record.h"

namespace kavro {
namespace {

TEST(IndexWriter, UsesOneByteUpTo127AndTwoAbove) {
    const struct {
        std::uint16_t value;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {32767, {0xFF, 0xFF}},
                 {256, {0x81, 0x00}}};
    for (const auto& c : cases) {
        OutputStream out(16);
        EXPECT_EQ(out.index(c.value), c.bytes.size());
        EXPECT_EQ(std::vector<std::uint8_t>(out.data(), out.data() + out.cursor()), c.bytes);
    }
}

TEST(IndexReader, DecodesOneAndTwoByteFields) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::uint16_t value;
        // The width is the number of bytes read, not the number needed: 0x80 0x05 is 5 in two
        // bytes.
        std::uint8_t width;
    } cases[] = {{{0x05}, 5, 1}, {{0x7F}, 127, 1}, {{0x81, 0x00}, 256, 2}, {{0x80, 0x05}, 5, 2},
                 {{0xFF, 0xFF}, 32767, 2}, {{0xC0, 0x01}, 0x4001, 2}};
    for (const auto& c : cases) {
        RecordReader reader(c.bytes.data(), 0, c.bytes.size());
        const IndexField field = reader.index();
        EXPECT_EQ(field.value, c.value);
        EXPECT_EQ(field.width, c.width);
        EXPECT_TRUE(reader.at_end());
    }
}

TEST(RecordReader, ReadsPastTheEndAreInvalidInput) {
    const std::vector<std::uint8_t> bytes{0x04, 'a', 'b', 0x80};
    RecordReader names(bytes.data(), 0, bytes.size());
    EXPECT_THROW(names.name(), Failure);  // length 4, only 3 bytes follow
    RecordReader index(bytes.data(), 3, bytes.size());
    EXPECT_THROW(index.index(), Failure);  // a two-byte index cut short
    // Starts at 'a', so the low byte comes first: 0x61 0x62 reads as 0x6261. One byte is then
    // left, too few for u32.
    RecordReader words(bytes.data(), 1, bytes.size());
    EXPECT_EQ(words.u16(), 0x6261);
    EXPECT_THROW(words.u32(), Failure);
}

}  // namespace
}  // namespace kavro
