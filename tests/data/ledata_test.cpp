/*
 * Feeds LEDATA records and their neighbours through the conversion, then compares the written
 * records and the state left behind. Tests that look at the state use a DirectRun: communals are
 * placed and data sizes preset before run(), which returns an empty string on success, and only
 * then are body() and state() read. Tests that need just the outcome call convert(). The records
 * share bookkeeping: a segment's data size, or a communal's bytes placed, decides whether the next
 * record needs a gap fill, and the last data record says where the latest data lies in the output.
 */
#include <gtest/gtest.h>

#include "data/data_records.h"
#include "support/direct_run.h"

namespace kavro::test {
namespace {

TEST(Ledata, SixteenBitRecordAtOffsetZeroIsWrittenInTheThirtyTwoBitForm) {
    DirectRun run(module({ledata16(1, 0, {0x11, 0x22, 0x33, 0x44})}));
    ASSERT_EQ(run.run(), "");
    // Length 0x0A counts 1 index byte, 4 offset bytes, 4 data bytes and the checksum. The wider
    // offset makes it 2 more than in the input.
    const Bytes expected = {0xA1, 0x0A, 0x00, 0x01, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x00};
    EXPECT_EQ(run.body(), recs({expected}));
    EXPECT_EQ(run.state().segments.data_size[1], 4u);
}

TEST(Ledata, RecordBeyondTheDataSoFarIsPrecededByAGapFill) {
    // The first record ends at 4, so the one at 0x10 leaves 0x10 - 4 = 12 bytes to fill. The third
    // starts at 0x12, exactly where the second ends, and gets no fill.
    DirectRun run(
        module({ledata16(1, 0, {1, 2, 3, 4}), ledata16(1, 0x10, {5, 6}), ledata32(1, 0x12, {7})}));
    ASSERT_EQ(run.run(), "");
    // The gap-fill record, byte for byte: 23 bytes with a 1-byte segment index.
    const Bytes fill = {0xA3, 0x14, 0x00, 0x01, 0x04, 0, 0,    0,    0x0C, 0,    0,   0,
                        0x01, 0x00, 0x01, 0,    0,    0, 0x00, 0x00, 0x01, 0x00, 0x00};
    // Tying the helper to literal bytes here lets the other tests build their expected fills with
    // it.
    EXPECT_EQ(fill, gap_fill(1, 4, 12));
    EXPECT_EQ(run.body(), recs({ledata32(1, 0, {1, 2, 3, 4}), fill, ledata32(1, 0x10, {5, 6}),
                                ledata32(1, 0x12, {7})}));
    EXPECT_EQ(run.state().segments.data_size[1], 0x13u);
}

TEST(Ledata, SegmentIndexIsRewrittenByTheIndexWriter) {
    // 0x80 to 0xFF take two bytes, and so does their gap-fill record (24 bytes);
    // a two-byte form of a small value comes back as one byte.
    const Bytes fill = gap_fill(0x80, 0, 2);
    ASSERT_EQ(fill.size(), 24u);
    EXPECT_EQ(fill[1], 0x15);
    // The high bit of the first byte marks a two-byte index, so 0x80 0x05 reads as 5 and takes one
    // byte when written.
    const Bytes long_small_index = record(0xA0, cat({Bytes{0x80, 0x05}, u16(0), Bytes{9, 9}}));
    const ConversionOutcome outcome =
        convert(module({ledata16(0x80, 2, {1}), ledata16(0xFF, 0, {2}), long_small_index}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(body_of(outcome),
              recs({fill, ledata32(0x80, 2, {1}), ledata32(0xFF, 0, {2}), ledata32(5, 0, {9, 9})}));
}

TEST(Ledata, SegmentIndexOf256OrMoreIsCopiedUnchanged) {
    // The checksums 0x77 and 0x66 reveal a byte-for-byte copy, since a rewritten record ends in 0.
    // Both offsets lie beyond the data so far, yet no gap fill is expected.
    const Bytes sixteen = record(0xA0, cat({index(0x4000), u16(0x20), Bytes{1, 2}}), 0x77);
    const Bytes thirty_two = record(0xA1, cat({index(0x100), u32(0x30), Bytes{3}}), 0x66);
    DirectRun run(module({sixteen, thirty_two}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({sixteen, thirty_two}));
    // The FIXUPP after such a record patches the copy.
    const LastDataRecord& last = run.state().last_data.value();
    const std::size_t copy = first_record_start() + sixteen.size();
    EXPECT_EQ(last.record_start, copy);
    // The data follows 3 bytes of type and length, a 2-byte index and the 4-byte offset.
    EXPECT_EQ(last.data_start, copy + 3 + 2 + 4);
    EXPECT_EQ(last.data_start + last.data_length, copy + 3 + 2 + 4 + 1);
    EXPECT_EQ(last.data_length, 1u);
    // Both indexes have a low byte of 0, so a size booked under the low byte alone would show up
    // in entry 0.
    EXPECT_EQ(run.state().segments.data_size[0], 0u);
}

TEST(Ledata, PlacedCommunalDataGoesToItsBaseOffsetPlusBytesPlaced) {
    DirectRun run(module({ledata16(pseudo(3), 8, {1, 2, 3, 4}), ledata32(pseudo(3), 12, {5})}));
    run.place(3, 2, 0x40);
    // A value the records cannot produce: gaps in a communal are measured from its own bytes
    // placed, and the segment's data size must come through unchanged.
    run.state().segments.data_size[2] = 0x99;
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({gap_fill(2, 0x40, 8), ledata32(2, 0x48, {1, 2, 3, 4}),
                                ledata32(2, 0x4C, {5})}));
    // 8 bytes of fill and 4 of data give 12, where the second record starts; its single byte makes
    // 13.
    EXPECT_EQ(run.state().placements.entries[3].bytes_placed, 13u);
    EXPECT_EQ(run.state().segments.data_size[2], 0x99u);
}

TEST(Ledata, PseudoSegmentIndexOfNoPlacedCommunalIsInvalid) {
    const Bytes cases[] = {ledata16(pseudo(1), 0, {1}), ledata32(0x5FFF, 0, {1}),
                           ledata32(0x6000, 0, {1})};
    for (const Bytes& bad : cases)
        EXPECT_TRUE(is_invalid_input_failure(convert(module({bad}))))
            << testing::PrintToString(bad);
    // 0x4000 itself is an ordinary index, of 256 or more: copied.
    EXPECT_EQ(convert(module({ledata16(0x4000, 0, {1})})).status, 0);
}

TEST(Ledata, RecordsTooShortForIndexAndOffsetAreInvalid) {
    // The declared length must cover index, offset and checksum, so 1 + 2 + 1 = 4 is the least for
    // a 16-bit record with a one-byte index. The last case declares 3.
    const Bytes cases[] = {
        Bytes{0xA0, 0x00, 0x00},                      // length 0
        record(0xA0, {}),                             // checksum only
        record(0xA0, cat({index(1), byte(0)})),       // half a 16-bit offset
        record(0xA1, cat({index(1), u16(0)})),        // half a 32-bit offset
        record(0xA1, Bytes{0x81}),                    // half a two-byte index
        cat({byte(0xA0), u16(3), index(1), u16(0)}),  // offset ends on the checksum byte
    };
    for (const Bytes& bad : cases)
        EXPECT_TRUE(is_invalid_input_failure(convert(module({bad}))))
            << testing::PrintToString(bad);
    // No data bytes at all is a record of length 0 data.
    EXPECT_EQ(body_of(convert(module({ledata16(1, 0, {})}))), recs({ledata32(1, 0, {})}));
}

TEST(Ledata, LastDataRecordDescribesTheRecordJustWritten) {
    DirectRun run(module({ledata16(1, 0, {1, 2, 3}), ledata16(1, 6, {4, 5})}));
    ASSERT_EQ(run.run(), "");
    const LastDataRecord& last = run.state().last_data.value();
    // The fill for bytes 3 to 5 is written between the two records, so its size counts toward the
    // start of the second.
    const std::size_t second =
        first_record_start() + ledata32(1, 0, {1, 2, 3}).size() + gap_fill(1, 3, 3).size();
    EXPECT_EQ(last.record_start, second);
    EXPECT_EQ(last.data_start, second + 8);
    EXPECT_EQ(last.data_start + last.data_length, second + 10);
    EXPECT_EQ(last.data_length, 2u);
    EXPECT_EQ(run.output_at(last.data_start, 2), (Bytes{4, 5}));
}

// The bytes just before an LEDATA's data are reachable only in an LEDATA of the same
// segment or placed communal that ends exactly where it begins.
TEST(Ledata, BytesBeforeTheDataAreReachableOnlyInAnAdjoiningLedata) {
    struct Case {
        const char* what;
        Bytes records;
        bool reachable;
    };
    const Bytes first = ledata32(1, 0, {1, 2, 3});
    const Case cases[] = {
        {"first data record", cat({ledata32(1, 0, {1})}), false},
        {"adjoining, FIXUPP between", cat({first, fixupp32(), ledata32(1, 3, {4})}), true},
        {"adjoining 16-bit records", cat({ledata16(1, 0, {1, 2, 3}), ledata16(1, 3, {4})}), true},
        {"other segment", cat({first, ledata32(2, 0, {4})}), false},
        {"gap between", cat({first, ledata32(1, 5, {4})}), false},
        {"LIDATA between", cat({first, lidata32(1, 3, leaf32(1, {9})), ledata32(1, 4, {4})}),
         false},
        {"other segment between", cat({first, ledata32(2, 0, {7}), ledata32(1, 3, {4})}), false},
        {"placed communal, adjoining",
         cat({ledata32(pseudo(1), 0, {1, 2, 3}), ledata32(pseudo(1), 3, {4})}), true},
        {"real segment after communal of that segment",
         cat({ledata32(pseudo(1), 0, {1, 2, 3}), ledata32(1, 0x13, {4})}), false},
        {"copied records of index 256+",
         cat({ledata32(0x100, 0, {1, 2, 3}), ledata32(0x100, 3, {4})}), true},
    };
    for (const Case& c : cases) {
        DirectRun run(module({c.records}));
        // Communal 1 starts at 0x10 of segment 1, so its 3 bytes end at 0x13, just where the
        // real-segment case puts its record. Touching addresses do not make the two adjoin.
        run.place(1, 1, 0x10);
        ASSERT_EQ(run.run(), "") << c.what;
        const LastDataRecord& last = run.state().last_data.value();
        if (!c.reachable) {
            EXPECT_EQ(last.reachable_before, 0u) << c.what;
            continue;
        }
        ASSERT_EQ(last.reachable_before, 3u) << c.what;
        // reachable_end is the output position just past the earlier data. The new record's
        // header, and in one case a FIXUPP, lies between it and the new data.
        EXPECT_EQ(run.output_at(last.reachable_end - 3, 3), (Bytes{1, 2, 3})) << c.what;
    }
}

TEST(Ledata, ChangeNamesOnlyCopiesWithoutGapFill) {
    // Without the option the first two records would need gap fills and the third would fail,
    // because communal 9 is not placed.
    const Bytes records[] = {ledata16(1, 0x10, {1}), lidata16(1, 0x40, leaf16(2, {7})),
                             ledata16(pseudo(9), 0, {2})};
    DirectRun run(module({records[0], records[1], records[2]}), {"/C+"});
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({records[0], records[1], records[2]}));
    EXPECT_FALSE(run.state().last_data);
}

}  // namespace
}  // namespace kavro::test
