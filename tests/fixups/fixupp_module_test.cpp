// FIXUPP records in whole modules, through the record loop and the data converters.
#include <gtest/gtest.h>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

const Bytes kNames = record(0x96, cat({name(""), name("_TEXT"), name("CODE")}));
const Bytes kSegment = record(0x99, cat({{0x69}, u32(0x40), {0x02, 0x03, 0x01}}));

TEST(FixuppModule, FixupAfterIteratedDataPatchesTheIteratedRecord) {
    // Two repetitions of 8 content bytes; the fixup at data offset 7 patches the
    // content's first 4 bytes (after repeat count, block count and content length).
    const Bytes lidata = record(0xA3, cat({{0x01}, u32(0), u32(2), u16(0), {0x08},
                                           u32(0x100), u32(0)}));
    const Bytes fixupp = record(0x9D, cat({{0xE4, 0x07, 0x10, 0x01, 0x01}, u32(0x10)}));
    const ConversionOutcome outcome = convert(module({kNames, kSegment, lidata, fixupp}));
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const std::vector<Rec> records = records_of(outcome.output);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[3].type, 0xA3);
    EXPECT_EQ(records[3].contents, cat({{0x01}, u32(0), u32(2), u16(0), {0x08},
                                        u32(0x110), u32(0)}));
    EXPECT_EQ(records[4], (Rec{0x9D, {0xE4, 0x07, 0x14, 0x01, 0x01}, 0}));
    EXPECT_EQ(outcome.standard_error,
              "KAVRO: Fixup for LIDAXX found. Next KAVRO versions may support conversion.\n");
}

TEST(FixuppModule, OnlyThirtyTwoBitRecordsAreConvertedAndNoneUnderChangeNamesOnly) {
    const Bytes ledata = record(0xA1, cat({{0x01}, u32(0), u32(0), u32(0)}));
    const Bytes fixupp32 =
        record(0x9D, cat({{0x44, 0x01, 0xE4, 0x00, 0x12, 0x01, 0x01}, u32(4)}), 0x77);
    const Bytes fixupp16 = record(0x9C, {0xC4, 0x04, 0x16, 0x01, 0x01}, 0x66);
    const Bytes empty = {0x9D, 0x00, 0x00};
    const Bytes input = module({kNames, kSegment, ledata, fixupp32, fixupp16, empty});

    const ConversionOutcome converted = convert(input);
    ASSERT_EQ(converted.status, 0) << converted.standard_error;
    std::vector<Rec> records = records_of(converted.output);
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[3].contents, cat({{0x01}, u32(0), u32(4), u32(0)}));
    EXPECT_EQ(records[4], (Rec{0x9D, {0xE4, 0x00, 0x16, 0x01, 0x01}, 0}));
    EXPECT_EQ(records[5], (Rec{0x9C, {0xC4, 0x04, 0x16, 0x01, 0x01}, 0x66}));
    // The empty input record comes out with length 1 and its checksum byte, just
    // before the 5 bytes of MODEND.
    EXPECT_EQ(Bytes(converted.output.end() - 9, converted.output.end() - 5),
              (Bytes{0x9D, 0x01, 0x00, 0x00}));
    EXPECT_EQ(converted.standard_error, "KAVRO: Thread subrecord found and removed.\n");

    const ConversionOutcome names_only = convert(input, {"/C+"});
    ASSERT_EQ(names_only.status, 0) << names_only.standard_error;
    EXPECT_EQ(names_only.output, input);
    EXPECT_EQ(names_only.standard_error, "");
}

}  // namespace
}  // namespace kavro::test
