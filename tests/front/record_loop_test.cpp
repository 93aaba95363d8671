/*
 * Runs small hand-built modules through convert and compares the whole result, to pin down which
 * records pass unchanged, which are dropped or retagged, and which input is refused. With /C+ the
 * records that are otherwise dropped or retagged come out as they went in.
 */
#include <gtest/gtest.h>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// The last argument sets the checksum byte by hand, so a checksum computed anew would show up as a
// difference in the output.
const Bytes kTheadr = record(0x80, name("hello.c"), 0x5A);
const Bytes kModend = record(0x8A, Bytes{0x00}, 0x77);

TEST(RecordLoop, CopiesRecordsItDoesNotConvertByteForByte) {
    // THEADR, GRPDEF, a 16-bit FIXUPP, LINNUM, ALIAS, MODEND with their own
    // (wrong) checksums, a record of length 0, and records after MODEND.
    const Bytes input = cat({kTheadr, record(0x9A, {0x01, 0xFF, 0x01}, 0x33),
                             record(0x9C, {0x84, 0x00, 0x56, 0x01}, 0x01),
                             record(0x94, {0x00, 0x01, 0x10, 0x00, 0x00, 0x00}, 0xEE),
                             record(0xC6, cat({name("a"), name("b")}), 0x12), kModend,
                             Bytes{0xF1, 0x00, 0x00}, record(0x9A, {0x02, 0xFF, 0x01}, 0x44)});
    const ConversionOutcome outcome = convert(input);
    EXPECT_EQ(outcome.status, 0) << outcome.standard_error;
    // Equality with the whole input also shows that copying goes on after MODEND.
    EXPECT_EQ(outcome.output, input);
    EXPECT_EQ(outcome.standard_output, "");
    EXPECT_EQ(outcome.standard_error, "");
}

TEST(RecordLoop, MalformedFramingIsInvalidInput) {
    const Bytes whole = cat({kTheadr, kModend});
    // A record needs three header bytes and then as many bytes as its length says. The last case
    // cuts off the MODEND checksum, leaving one byte where the length promises two.
    const Bytes cases[] = {
        {},                                        // no record at all
        {0x80},                                    // a header cut short
        cat({kTheadr, Bytes{0x8A, 0x02}}),         // trailing bytes after the last record
        cat({kTheadr, Bytes{0x8A, 0x05, 0x00, 0x00}}),  // a length running past the end
        Bytes(whole.begin(), whole.end() - 1),
    };
    for (const Bytes& input : cases)
        EXPECT_TRUE(is_invalid_input_failure(convert(input))) << testing::PrintToString(input);
}

TEST(RecordLoop, LinsymIsDroppedExceptWhenOnlyChangingNames) {
    const Bytes linsym = record(0xC5, {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    const Bytes input = cat({kTheadr, linsym, record(0xC4, {0x00}), kModend});
    // Both types, 0xC4 and 0xC5, disappear.
    EXPECT_EQ(convert(input).output, cat({kTheadr, kModend}));
    EXPECT_EQ(convert(input, {"/C+"}).output, input);
}

TEST(RecordLoop, LocalRecordsArePublicInTheOutputAndKeptInChangeNamesOnlyMode) {
    const Bytes input = cat({kTheadr, record(0xCA, cat({name(""), name("CODE")})),
                             record(0xB4, cat({name("a"), Bytes{0x00}})), kModend});
    const ConversionOutcome converted = convert(input);
    ASSERT_EQ(converted.status, 0) << converted.standard_error;
    std::vector<std::uint8_t> types;
    for (const Rec& r : records_of(converted.output)) types.push_back(r.type);
    // 0xCA becomes 0x96 and 0xB4 becomes 0x8C, each in its old place.
    EXPECT_EQ(types, (std::vector<std::uint8_t>{0x80, 0x96, 0x8C, 0x8A}));

    EXPECT_EQ(convert(input, {"/C+"}).output, input);
}

TEST(RecordLoop, InvalidOptionIsReportedWithItsToken) {
    // The module itself is valid, so only the second option can cause the failure; the accepted
    // /C+ before it does not lead to any output.
    const ConversionOutcome outcome = convert(cat({kTheadr, kModend}), {"/C+", "extra"});
    EXPECT_EQ(outcome.standard_error, "KAVRO: Invalid option 'extra'!\n");
    EXPECT_EQ(outcome.status, 31);
    EXPECT_TRUE(outcome.output.empty());
}

}  // namespace
}  // namespace kavro::test
