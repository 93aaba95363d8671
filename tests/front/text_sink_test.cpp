#include "conversion/text_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::test {
namespace {

// Text passed on while the run goes on (a full buffer) may fail long before the
// last flush, which finds nothing left to write: that flush must still tell.
TEST(TextSink, WriteThatFailedOnceIsReportedByEveryLaterFlush) {
    std::string written;
    bool fail = true;
    TextSink sink([&](std::string_view text) {
        if (fail) return false;
        written += text;
        return true;
    });
    sink.append(std::string(100 * 1024, 'x'));  // more than the buffer holds: passed on now
    fail = false;
    EXPECT_FALSE(sink.flush());
    sink.append("later\n");
    EXPECT_FALSE(sink.flush());

    std::string fine_text;
    TextSink fine([&](std::string_view text) {
        fine_text += text;
        return true;
    });
    fine.append("line\n");
    EXPECT_TRUE(fine.flush());
    EXPECT_EQ(fine_text, "line\n");
}

}  // namespace
}  // namespace kavro::test
