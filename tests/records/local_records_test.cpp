// A retagged local record keeps its own names from undecoration, and only its own.
#include <gtest/gtest.h>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// Each case converts a module holding one local record followed by the same EXTDEF and PUBDEF, and
// compares the whole output. The local record must come first: its name keeps the underscore while
// _next and _nextpub lose theirs, which shows that the exemption does not carry over to later
// records.
TEST(LocalRecords, TheRecordAfterALocalRecordIsUndecoratedAgain) {
    struct Case {
        Bytes local;
        Bytes converted;
    };
    // The record types change too: 0xCA becomes 0x96, 0xB4 becomes 0x8C, and 0xB6 becomes 0x91
    // with its 16-bit offset widened to 32 bits.
    const Case cases[] = {
        {record(0xCA, name("_segment")), record(0x96, name("_segment"))},
        {record(0xB4, cat({name("_ext"), index(0)})), record(0x8C, cat({name("_ext"), index(0)}))},
        {record(0xB6, cat({index(0), index(1), name("_pub"), u16(0), index(0)})),
         record(0x91, cat({index(0), index(1), name("_pub"), u32(0), index(0)}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.local[0]});
        const ConversionOutcome outcome = convert(module({
            c.local,
            record(0x8C, cat({name("_next"), index(0)})),
            record(0x90, cat({index(0), index(1), name("_nextpub"), u16(0), index(0)})),
        }));
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output,
                  module({
                      c.converted,
                      record(0x8C, cat({name("next"), index(0)})),
                      record(0x91, cat({index(0), index(1), name("nextpub"), u32(0), index(0)})),
                  }));
    }
}

}  // namespace
}  // namespace kavro::test
