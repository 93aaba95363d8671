#include <gtest/gtest.h>

#include <vector>

#include "omf/failure.h"
#include "omf/output_stream.h"

namespace kavro {
namespace {

TEST(OutputStream, CloseRecordCountsContentsAndChecksum) {
    OutputStream out(8);
    const std::size_t length_field = out.begin_record(0x96);
    out.u8(1);
    out.u16(0x0302);
    out.close_record(length_field);
    EXPECT_EQ(std::vector<std::uint8_t>(out.data(), out.data() + out.cursor()),
              (std::vector<std::uint8_t>{0x96, 0x04, 0x00, 0x01, 0x02, 0x03, 0x00}));
}

TEST(OutputStream, GrowsPastItsInitialRoomAndKeepsPositions) {
    OutputStream out(4);
    const std::size_t length_field = out.begin_record(0xA1);
    for (int i = 0; i < 70000 / 4; ++i) out.u32(static_cast<std::uint32_t>(i));
    EXPECT_THROW(out.close_record(length_field), Failure);  // over 65,535 bytes
    out.set_cursor(length_field + 2);
    out.u32(7);
    out.close_record(length_field);
    EXPECT_EQ(out.u16_at(length_field), 5);
    EXPECT_EQ(out.u32_at(3), 7u);
}

TEST(OutputStream, PatchingIsCheckedAgainstWhatWasWritten) {
    OutputStream out(64);
    out.u16(0xBEEF);
    EXPECT_THROW(out.u32_at(0), Failure);
    EXPECT_THROW(out.set_byte(2, 0), Failure);
    EXPECT_THROW(out.set_cursor(3), Failure);
    out.set_u16(0, 0x1234);
    EXPECT_EQ(out.byte_at(1), 0x12);
}

}  // namespace
}  // namespace kavro

namespace kavro {
namespace {

// A large stream has a mapping of its own that grows in place; what was written
// stays, at the same positions.
TEST(OutputStream, LargeStreamGrowsAndKeepsItsBytes) {
    const std::size_t initial = 3 * 1024 * 1024;
    OutputStream out(initial);
    for (std::size_t i = 0; i < initial / 4 + 1000; ++i) out.u32(static_cast<std::uint32_t>(i));
    EXPECT_EQ(out.u32_at(0), 0u);
    EXPECT_EQ(out.u32_at(4 * (initial / 4 + 999)), initial / 4 + 999);
    out.set_u32(8, 0xDEADBEEF);
    EXPECT_EQ(out.data()[8], 0xEF);
}

}  // namespace
}  // namespace kavro
