// The banner names the version that the packages and the manual page carry.
#include <gtest/gtest.h>

#include <cstdio>

#include "front/messages.h"

namespace kavro::test {
namespace {

TEST(Banner, NamesTheProjectVersion) {
    unsigned major = 0;
    unsigned minor = 0;
    ASSERT_EQ(std::sscanf(KAVRO_PROJECT_VERSION, "%u.%u", &major, &minor), 2);
    char expected[96];
    std::snprintf(expected, sizeof expected,
                  "\nKAVRO %u.%02u converts 32bit OMF to Delphi linkable OMF\n", major, minor);
    EXPECT_EQ(banner(), expected);
}

}  // namespace
}  // namespace kavro::test
