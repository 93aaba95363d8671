/*
 * Sends SEGDEF records through whole-module conversions and checks both the bytes written and the
 * segment table filled along the way. A 16-bit record (0x98) must come out as a 32-bit one (0x99)
 * with a four-byte length, while a 32-bit record passes through unchanged. For each segment number
 * the table gives the output offsets of the length and the checksum, so the tests read fields back
 * through it. DirectRun keeps the state open for that; convert() serves where only the outcome
 * counts.
 */
#include <gtest/gtest.h>

#include "conversion/segment_table.h"
#include "data/data_records.h"
#include "bytes/failure.h"
#include "support/direct_run.h"

namespace kavro::test {
namespace {

TEST(Segdef, SixteenBitRecordIsWidenedWithItsLengthZeroExtended) {
    // A = 5 (dword), C = 2, 1-byte name indices: record length 7 becomes 9.
    const Bytes input = record(0x98, cat({byte(0xA8), u16(0x1234), index(1), index(2), index(1)}));
    ASSERT_EQ(input[1], 7);
    DirectRun run(module({input}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(),
              recs({record(0x99, cat({byte(0xA8), u32(0x1234), index(1), index(2), index(1)}))}));
    // The length follows the type byte, two bytes of record length and the attribute byte, hence
    // +4; the checksum comes after four length bytes and three indices, hence +11.
    const std::size_t record_start = first_record_start();
    EXPECT_EQ(run.state().segments.length_field_of(1), record_start + 4);
    EXPECT_EQ(run.output()[run.state().segments.checksum_field_of(1)], 0x00);
    EXPECT_EQ(run.state().segments.checksum_field_of(1), record_start + 11);
}

TEST(Segdef, AbsoluteSixteenBitRecordKeepsItsFrameBeforeTheLength) {
    // A = 0: frame number 0xB800 and offset 0x07 come before the segment length.
    const Bytes frame = cat({u16(0xB800), byte(0x07)});
    DirectRun run(
        module({record(0x98, cat({byte(0x08), frame, u16(0x10), index(1), index(2), index(1)}))}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(
        run.body(),
        recs({record(0x99, cat({byte(0x08), frame, u32(0x10), index(1), index(2), index(1)}))}));
    const std::size_t record_start = first_record_start();
    EXPECT_EQ(run.state().segments.length_field_of(1), record_start + 7);
}

TEST(Segdef, SixteenBitLengthAndAttributeCases) {
    struct Case {
        const char* what;
        std::uint8_t attributes;
        std::uint16_t length;
        std::uint8_t expected_attributes;
        std::uint32_t expected_length;
    };
    // Bit 0x02 (B) with length 0 stands for 65536 bytes, which 16 bits cannot hold. Once the
    // length is written in 32 bits as 0x10000 the bit must go, so 0x62 becomes 0x60; with length
    // 0x10 it stays.
    const Case cases[] = {
        {"largest 16-bit length", 0x60, 0xFFFF, 0x60, 0x0000FFFF},
        {"64 KiB segment: B set, length 0", 0x62, 0x0000, 0x60, 0x00010000},
        {"B set with a non-zero length is kept", 0x62, 0x0010, 0x62, 0x00000010},
        {"length 0 without B is an empty segment", 0x60, 0x0000, 0x60, 0x00000000},
    };
    for (const Case& c : cases) {
        const ConversionOutcome outcome = convert(module({segdef16(c.attributes, c.length)}));
        ASSERT_EQ(outcome.status, 0) << c.what;
        EXPECT_EQ(body_of(outcome),
                  recs({record(0x99, cat({byte(c.expected_attributes), u32(c.expected_length),
                                          index(1), index(2), index(1)}))}))
            << c.what;
    }
}

TEST(Segdef, NameIndicesAreCarriedAsRawBytes) {
    // Two-byte forms of small values stay two bytes long.
    const Bytes names = {0x80, 0x05, 0x81, 0x00, 0x80, 0x01};
    // Decoding and re-encoding the indices would shrink 0x80 0x05 to the single byte 0x05 and
    // change the record's length.
    const ConversionOutcome outcome =
        convert(module({record(0x98, cat({byte(0x60), u16(4), names}))}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(body_of(outcome), recs({record(0x99, cat({byte(0x60), u32(4), names}))}));
}

TEST(Segdef, ThirtyTwoBitRecordIsCopiedWithItsChecksum) {
    const Bytes plain =
        record(0x99, cat({byte(0xA9), u32(0x12345678), index(3), index(4), index(1)}), 0x5A);
    const Bytes absolute = record(
        0x99, cat({byte(0x00), u16(0xB800), byte(0), u32(0x100), index(3), index(4), index(1)}),
        0xC3);
    DirectRun run(module({plain, absolute}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({plain, absolute}));
    // The absolute form has three frame bytes before its length, so the two length fields sit at
    // +4 and +7. The checksum 0xC3 must survive along with the rest of the record.
    const std::size_t first = first_record_start();
    const std::size_t second = first + plain.size();
    EXPECT_EQ(run.state().segments.length_field_of(1), first + 4);
    EXPECT_EQ(run.state().segments.length_field_of(2), second + 7);
    EXPECT_EQ(run.state().segments.checksum_field_of(2), second + absolute.size() - 1);
    EXPECT_EQ(run.output()[run.state().segments.checksum_field_of(2)], 0xC3);
}

TEST(Segdef, BothFormsShareOneNumbering) {
    DirectRun run(module({segdef16(0x60, 1),
                          record(0x99, cat({byte(0x60), u32(2), index(1), index(2), index(1)})),
                          segdef16(0x60, 3)}));
    ASSERT_EQ(run.run(), "");
    const SegmentTable& segments = run.state().segments;
    ASSERT_EQ(segments.count, 3u);
    // Each segment's length is its own number, so the value read at the table's offset proves that
    // the entry points at the right record.
    for (std::uint32_t segment = 1; segment <= 3; ++segment)
        EXPECT_EQ(run.u32_at(segments.length_field_of(segment)), segment);
    EXPECT_THROW(segments.length_field_of(0), Failure);
    EXPECT_THROW(segments.length_field_of(4), Failure);
}

TEST(Segdef, TheTwoHundredFiftySixthSegmentIsRefused) {
    Bytes records;
    // 255 records convert and one more of the same kind fails, so it is the count that is limited.
    for (int i = 0; i < 255; ++i) records = cat({records, segdef16(0x60, 1)});
    const Bytes accepted = module({records});
    EXPECT_EQ(convert(accepted).status, 0);
    EXPECT_TRUE(is_invalid_input_failure(convert(module({records, segdef16(0x60, 1)}))));
}

TEST(Segdef, RecordsTooShortForTheirFixedFieldsAreInvalid) {
    // The checksum byte does not count as content. In the fourth case the record length 3 covers
    // the attribute, one length byte and the checksum, so the two-byte length is one byte short.
    const Bytes cases[] = {
        record(0x98, {}),                                      // no attribute byte
        record(0x98, cat({byte(0x60), byte(0x10)})),           // 1 byte of the 2-byte length
        record(0x98, cat({byte(0x00), u16(0xB800), u16(4)})),  // absolute: frame eats the length
        cat({byte(0x98), u16(3), byte(0x60), u16(4)}),  // the length's last byte is the checksum
        Bytes{0x98, 0x00, 0x00},                        // length 0: no contents at all
        record(0x99, cat({byte(0x60), byte(1), byte(2), byte(3)})),  // 32-bit: 3 bytes of 4
        record(0x99, cat({byte(0x00), u16(0xB800), byte(0), u16(0x10)})),
    };
    for (const Bytes& bad : cases)
        EXPECT_TRUE(is_invalid_input_failure(convert(module({bad}))))
            << testing::PrintToString(bad);
}

TEST(Segdef, ChangeNamesOnlyCopiesAndRegistersNothing) {
    // Without /C+ this record would become a 64 KiB segment in 32-bit form.
    const Bytes sixteen = segdef16(0x62, 0);
    DirectRun run(module({sixteen}), {"/C+"});
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({sixteen}));
    EXPECT_EQ(run.state().segments.count, 0u);
}

}  // namespace
}  // namespace kavro::test
