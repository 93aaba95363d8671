// Records rebuilt from an input record without contents get a length of 1 and
// checksum 0, as every rebuilt record does; never a length of 0.
#include <gtest/gtest.h>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

TEST(EmptyRecords, AreWrittenWithLengthOne) {
    struct Case {
        Bytes input;
        Bytes output;
    };
    const Case cases[] = {
        {Bytes{0x96, 0x00, 0x00}, Bytes{0x96, 0x01, 0x00, 0x00}},
        {Bytes{0xCA, 0x00, 0x00}, Bytes{0x96, 0x01, 0x00, 0x00}},
        {Bytes{0x8C, 0x00, 0x00}, Bytes{0x8C, 0x01, 0x00, 0x00}},
        {Bytes{0xB4, 0x00, 0x00}, Bytes{0x8C, 0x01, 0x00, 0x00}},
        {Bytes{0xBC, 0x00, 0x00}, Bytes{0x8C, 0x01, 0x00, 0x00}},
        // Length 1 holds only the checksum byte, whatever its value.
        {Bytes{0x8C, 0x01, 0x00, 0x5A}, Bytes{0x8C, 0x01, 0x00, 0x00}},
        {Bytes{0xBC, 0x01, 0x00, 0x5A}, Bytes{0x8C, 0x01, 0x00, 0x00}},
        {Bytes{0x96, 0x01, 0x00, 0x5A}, Bytes{0x96, 0x01, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const ConversionOutcome outcome = convert(module({c.input}));
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, module({c.output}));
    }
}

}  // namespace
}  // namespace kavro::test
