// Standard output and standard error that cannot be written, through the
// executable: the declarations on standard output are part of the result, so a
// run that cannot write them writes no output file; a run whose standard error
// fails ends with status 255 before the output is replaced. A reader that went
// away is a failed write, never a signal.
#include <gtest/gtest.h>

#include <string>

#include "bytes/failure.h"
#include "support/files.h"
#include "support/omf_builder.h"
#include "support/scratch_folder.h"

namespace kavro::test {
namespace {

struct StreamCase {
    const char* what;
    Stream standard_output;
    Stream standard_error;
    bool declarations;     // the module has communals that are printed
    int status;            // as the parent sees it
    const char* message;   // the end of standard error, where it is captured
    bool written;          // whether the output file was replaced
};
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.what; }

constexpr int kUnreportable = 255;

class StandardStreams : public ScratchFolderTest,
                        public testing::WithParamInterface<StreamCase> {};

TEST_P(StandardStreams, FailureEndsTheRunBeforeTheOutputIsWritten) {
    const StreamCase& c = GetParam();
#if defined(_WIN32)
    if (c.standard_output == Stream::Full || c.standard_error == Stream::Full)
        GTEST_SKIP() << "Windows has no device that is always full";
#endif
    const Bytes input = c.declarations ? read_fixture("mixed.obj") : module({});
    ASSERT_FALSE(input.empty()) << "fixture missing";
    write("in.obj", input);
    write("out.obj", {0x01, 0x02});
    RunSetup streams;
    streams.standard_output = c.standard_output;
    streams.standard_error = c.standard_error;
    const BinaryRun result = run({"in.obj", "out.obj"}, streams);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, seen_status(c.status)) << result.standard_error;
    if (c.standard_error == Stream::Captured) {
        EXPECT_TRUE(result.standard_error.ends_with(c.message)) << result.standard_error;
    }
    const Bytes old_output{0x01, 0x02};
    EXPECT_EQ(read("out.obj"), c.written ? convert(input).output : old_output);
    EXPECT_EQ(read("in.obj"), input);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.obj", "out.obj"}));
}

const int kCannotWriteStandardOutput =
    static_cast<int>(std::string(kCannotWriteStandardOutputMessage).size());

INSTANTIATE_TEST_SUITE_P(StandardStreams, StandardStreams, testing::Values(
    StreamCase{"output_full", Stream::Full, Stream::Captured, true,
               kCannotWriteStandardOutput, kCannotWriteStandardOutputMessage, false},
    StreamCase{"output_closed", Stream::Closed, Stream::Captured, true,
               kCannotWriteStandardOutput, kCannotWriteStandardOutputMessage, false},
    StreamCase{"output_reader_gone", Stream::BrokenPipe, Stream::Captured, true,
               kCannotWriteStandardOutput, kCannotWriteStandardOutputMessage, false},
    // Nothing to print, so nothing is lost.
    StreamCase{"output_closed_without_declarations", Stream::Closed, Stream::Captured, false,
               0, "Converting \"in.obj\" to \"out.obj\"\n", true},
    StreamCase{"error_full", Stream::Captured, Stream::Full, true, kUnreportable, "", false},
    StreamCase{"error_closed", Stream::Captured, Stream::Closed, false, kUnreportable, "", false},
    StreamCase{"error_reader_gone", Stream::Captured, Stream::BrokenPipe, false, kUnreportable,
               "", false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace kavro::test
