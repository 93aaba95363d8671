#include <gtest/gtest.h>

#include "data/data_records.h"
#include "bytes/failure.h"
#include "support/direct_run.h"

namespace kavro::test {
namespace {

// Gives distinct neighbouring bytes, so that a write at the wrong position shows up. The values
// wrap after 0xFF.
Bytes counting(std::uint8_t first, std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(DataGoingBack, LedataInsideOneEarlierRecordIsWrittenOverItsBytes) {
    DirectRun run(module({ledata16(1, 0, counting(0, 16)), ledata16(1, 16, counting(16, 16)),
                          ledata16(1, 20, {0xA0, 0xA1, 0xA2, 0xA3}), fixupp32()}));
    ASSERT_EQ(run.run(), "");
    // Offset 20 falls in the record that starts at 16, so the new bytes begin 4 into its data. The
    // segment's data size stays 32 because nothing is appended.
    Bytes second = counting(16, 16);
    std::copy_n(Bytes{0xA0, 0xA1, 0xA2, 0xA3}.begin(), 4, second.begin() + 4);
    EXPECT_EQ(run.body(),
              recs({ledata32(1, 0, counting(0, 16)), ledata32(1, 16, second), fixupp32()}));
    EXPECT_EQ(run.state().segments.data_size[1], 32u);

    // The FIXUPP after it patches the replaced bytes; nothing before them is reachable.
    const LastDataRecord& last = run.state().last_data.value();
    // The replaced record begins right after the first one. Its header takes 8 bytes: three for
    // type and length, one for the segment index and four for the offset.
    const std::size_t host = first_record_start() + ledata32(1, 0, counting(0, 16)).size();
    EXPECT_EQ(last.record_start, host);
    EXPECT_EQ(last.data_start, host + 8 + 4);
    EXPECT_EQ(last.data_start + last.data_length, host + 8 + 8);
    EXPECT_EQ(last.data_length, 4u);
    EXPECT_EQ(last.reachable_before, 0u);
}

// The communal's data starts at 0x100 in segment 1. The later record has to find its way back past
// the segment's own LEDATA, and offset 2 must hit the communal's third byte, not the third byte of
// the segment. The count of placed bytes stays at 8.
TEST(DataGoingBack, PlacedCommunalDataIsWrittenOverItsOwnEarlierRecord) {
    DirectRun run(module({ledata16(pseudo(4), 0, counting(0, 8)), ledata16(1, 0, counting(0, 8)),
                          ledata16(pseudo(4), 2, {0xEE})}));
    run.place(4, 1, 0x100);
    ASSERT_EQ(run.run(), "");
    Bytes patched = counting(0, 8);
    patched[2] = 0xEE;
    EXPECT_EQ(run.body(), recs({ledata32(1, 0x100, patched), ledata32(1, 0, counting(0, 8))}));
    EXPECT_EQ(run.state().placements.entries[4].bytes_placed, 8u);
}

TEST(DataGoingBack, LedataNotInsideOneEarlierLedataIsInvalid) {
    struct Case {
        const char* what;
        Bytes records;
    };
    const Bytes two = cat({ledata16(1, 0, counting(0, 16)), ledata16(1, 16, counting(16, 16))});
    // Each last record touches bytes that no single earlier LEDATA of the same owner holds.
    // Offsets 14 to 17 cross the border at 16, and 30 to 33 run past the end at 32. Fills and
    // iterated blocks are not stored as plain bytes, so there is nothing to overwrite. An address
    // covered by a different segment or by a communal does not count, and an empty record has to
    // meet the same rule.
    const Case cases[] = {
        {"across two records", cat({two, ledata16(1, 14, {1, 2, 3, 4})})},
        {"past the end of the data", cat({two, ledata16(1, 30, {1, 2, 3, 4})})},
        {"into a gap fill",
         cat({ledata16(1, 0, {1, 2}), ledata16(1, 0x10, {3}), ledata16(1, 8, {4})})},
        {"into iterated data", cat({lidata16(1, 0, leaf16(4, {1})), ledata16(1, 1, {4})})},
        {"from a gap fill into a record",
         cat({ledata16(1, 0, {1, 2}), ledata16(1, 0x10, {3, 4}), ledata16(1, 0x0F, {4, 5})})},
        {"into another segment's record",
         cat({ledata16(2, 0, {1, 2}), ledata16(1, 4, {3}), ledata16(1, 1, {4})})},
        {"into a communal's record in the same segment",
         cat({ledata16(pseudo(1), 0, {1, 2, 3, 4}), ledata16(1, 8, {1}), ledata16(1, 1, {4})})},
        {"empty record into a gap fill",
         cat({ledata16(1, 0, {1}), ledata16(1, 4, {2}), ledata16(1, 2, {})})},
    };
    for (const Case& c : cases) {
        DirectRun run(module({c.records}));
        // Only the case with the communal needs this place. It starts at 0, so the communal's
        // bytes and the segment's own offsets share the same addresses.
        run.place(1, 1, 0);
        EXPECT_EQ(run.run(), kInvalidInputMessage) << c.what;
    }
}

// Unlike the empty record aimed at a gap fill above, this one starts inside a real LEDATA and is
// accepted. It still becomes the last data record, with a length of 0.
TEST(DataGoingBack, EmptyRecordInsideEarlierDataChangesNothing) {
    DirectRun run(module({ledata16(1, 0, {1, 2, 3}), ledata16(1, 1, {})}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({ledata32(1, 0, {1, 2, 3})}));
    EXPECT_EQ(run.state().last_data->data_length, 0u);
}

TEST(DataGoingBack, ManyInterleavedRecordsFindTheirOwnEarlierRecord) {
    // Segments 1 and 2 alternate 200 records of 3 bytes each; then every third
    // offset of segment 1 is written back, from the last record to the first.
    Bytes records;
    for (std::uint16_t i = 0; i < 200; ++i) {
        records = cat(
            {records, ledata32(1, i * 3u, counting(0, 3)), ledata32(2, i * 3u, counting(0x80, 3))});
    }
    // Each write hits the middle byte of a three-byte record. Going backwards makes the wanted
    // record lie further and further from the end of the output.
    for (int i = 199; i >= 0; --i) records = cat({records, ledata32(1, i * 3u + 1, {0xF0})});
    DirectRun run(module({records}));
    ASSERT_EQ(run.run(), "");
    const std::vector<Rec> body = run.body();
    // 200 records for each segment and none for the 200 writes, which must leave segment 2
    // untouched.
    ASSERT_EQ(body.size(), 400u);
    for (std::uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(body[2 * i], rec(ledata32(1, i * 3, {0, 0xF0, 2}))) << i;
        EXPECT_EQ(body[2 * i + 1], rec(ledata32(2, i * 3, counting(0x80, 3)))) << i;
    }
}

// Offset 1 is below the data size of 2 and is written in place; offset 2 equals it and is
// appended. Had the in-place write changed the size, the third record would no longer adjoin.
TEST(DataGoingBack, RecordAtTheRunningDataSizeIsAppendedAsBefore) {
    DirectRun run(module({ledata16(1, 0, {1, 2}), ledata16(1, 1, {9}), ledata16(1, 2, {3})}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({ledata32(1, 0, {1, 9}), ledata32(1, 2, {3})}));
    // The record after data written in place adjoins it: the replaced byte is reachable.
    EXPECT_EQ(run.state().last_data->reachable_before, 1u);
    EXPECT_EQ(run.output_at(run.state().last_data->reachable_end - 1, 1), Bytes{9});
}

}  // namespace
}  // namespace kavro::test

namespace kavro::test {
namespace {

// Data written in place has no record of its own for a FIXUPP to follow: a fixup
// kept for it would relocate whatever data record the output holds last.
TEST(DataGoingBack, FixupKeptForDataWrittenInPlaceIsRefused) {
    // The last record lies inside the first LEDATA, while the output ends with the second one. A
    // fixup kept here would thus act on bytes 16 to 31 instead of 4 to 7.
    const Bytes head = cat({segdef16(0x28, 0x40), record(0x8C, cat({name("_x"), byte(0)})),
                            ledata16(1, 0, counting(0, 16)), ledata16(1, 16, counting(16, 16)),
                            ledata16(1, 4, {0xA0, 0xA1, 0xA2, 0xA3})});
    const Bytes to_segment = record(0x9D, {0xE4, 0x00, 0x54, 0x01});
    EXPECT_TRUE(is_invalid_input_failure(convert(module({head, to_segment}))));

    // An absolute symbol's fixup leaves nothing for the linker: its value is stored.
    const Bytes to_absolute = record(0x9D, {0xE4, 0x00, 0x56, 0x01});
    // The option gives _x a fixed value, so the fixup can be resolved during conversion. The value
    // is stored lowest byte first at offset 4 and replaces the bytes 0xA0 to 0xA3, with nothing
    // added to them.
    const ConversionOutcome stored = convert(module({head, to_absolute}), {"/SE_x=0x05060708"});
    ASSERT_EQ(stored.status, 0) << stored.standard_error;
    const std::vector<Rec> out = records_of(stored.output);
    ASSERT_EQ(out.size(), 7u);
    Bytes first = counting(0, 16);
    std::copy_n(Bytes{0x08, 0x07, 0x06, 0x05}.begin(), 4, first.begin() + 4);
    EXPECT_EQ(out[3].contents, rec(ledata32(1, 0, first)).contents);
    EXPECT_EQ(out[4].contents, rec(ledata32(1, 16, counting(16, 16))).contents);
    // The FIXUPP remains as an empty record once its only fixup has been resolved.
    EXPECT_EQ(out[5], rec(record(0x9D, {})));
}

}  // namespace
}  // namespace kavro::test
