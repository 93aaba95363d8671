/*
 * Checks that reads through ByteReader move its position forward, stop with Failure at the given
 * end, and decode both forms of LEB128. Each reader keeps its own position, so decoding the same
 * bytes a second time needs a new reader.
 */
#include "bytes/byte_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavro {
namespace {

TEST(ByteReader, ReadsLittleEndianFieldsAndRefusesToPassTheEnd) {
    const std::vector<std::uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    ByteReader reader(bytes.data(), 0, bytes.size());
    EXPECT_EQ(reader.u8(), 0x01);
    EXPECT_EQ(reader.u64(), 0x0908070605040302u);
    EXPECT_TRUE(reader.at_end());
    EXPECT_THROW(reader.u8(), Failure);
    EXPECT_THROW(ByteReader(bytes.data(), 2, 1), Failure);
    // Three bytes are left from 6 to 9, so a four-byte read must fail and leave the position at 6.
    ByteReader short_field(bytes.data(), 6, bytes.size());
    EXPECT_THROW(short_field.u32(), Failure);
    EXPECT_EQ(short_field.position(), 6u);
    EXPECT_THROW(short_field.seek(10), Failure);
}

struct Leb128Case {
    std::vector<std::uint8_t> bytes;
    std::uint64_t unsigned_value;
    std::int64_t signed_value;
};

TEST(ByteReader, ReadsLeb128Numbers) {
    // Bit 6 of the last byte is the sign: C0 BB 78 gives 64 + 7552 + 1966080 = 1973696 unsigned,
    // and less 2^21 it is -123456 signed.
    const Leb128Case cases[] = {
        {{0x00}, 0, 0},
        {{0x7F}, 127, -1},
        {{0x80, 0x01}, 128, 128},
        {{0xE5, 0x8E, 0x26}, 624485, 624485},
        {{0xC0, 0xBB, 0x78}, 1973696, -123456},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~std::uint64_t{0}, -1},
    };
    for (const Leb128Case& c : cases) {
        ByteReader u(c.bytes.data(), 0, c.bytes.size());
        EXPECT_EQ(u.uleb128(), c.unsigned_value);
        EXPECT_TRUE(u.at_end());
        ByteReader s(c.bytes.data(), 0, c.bytes.size());
        EXPECT_EQ(s.sleb128(), c.signed_value);
    }
    // Unterminated, and longer than 64 bits.
    const std::vector<std::uint8_t> open{0x80, 0x80};
    EXPECT_THROW(ByteReader(open.data(), 0, open.size()).uleb128(), Failure);
    const std::vector<std::uint8_t> wide(11, 0x80);
    EXPECT_THROW(ByteReader(wide.data(), 0, wide.size()).uleb128(), Failure);
}

}  // namespace
}  // namespace kavro
