// Signals that meet a run: a bus error from a mapped input that another process
// cut short, and the interrupt, termination and hang-up signals, which end the
// run without leaving its temporary output file behind.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "front/file_access.h"
#include "bytes/failure.h"
#include "support/files.h"
#include "support/omf_builder.h"
#include "support/run_binary.h"
#include "support/scratch_folder.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

const std::string kHoldingPlugin = "/UU" KAVRO_CRASHING_PLUGIN;

// A module whose EXTDEF makes the test plug-in hold the run, followed by enough
// records for the whole file to be mapped.
Bytes held_module() {
    Bytes module = cat({record(0x80, name("in.c")), record(0x8C, cat({name("hold"), index(0)}))});
    const Bytes linsym = record(0xC4, Bytes(4000, 0x41));
    for (int i = 0; i < 80; ++i) module.insert(module.end(), linsym.begin(), linsym.end());
    const Bytes modend = record(0x8A, Bytes{0x00});
    module.insert(module.end(), modend.begin(), modend.end());
    return module;
}

class Signals : public ScratchFolderTest {};

TEST_F(Signals, MappedInputCutShortDuringTheRunIsInvalidInput) {
    const Bytes input = held_module();
    ASSERT_GT(input.size(), 256u * 1024);  // mapped, not read
    write("in.obj", input);
    write("out.obj", {0x01, 0x02});
    HeldRun held({"in.obj", "out.obj", kHoldingPlugin}, folder_.string());
    ASSERT_TRUE(held.holding());

    // The records after the first page are gone before the run reads them.
    fs::resize_file(path("in.obj"), 4096);
    FolderContents expected = contents();
    const BinaryRun result = held.finish();

    EXPECT_TRUE(failed_with(result, kInvalidInputMessage));
    EXPECT_EQ(contents(), expected);
}

class EndingSignals : public Signals, public testing::WithParamInterface<int> {};

TEST_P(EndingSignals, EndTheRunAndLeaveTheOutputAsItWas) {
    write("in.obj", held_module());
    write("out.obj", {0x01, 0x02});
    const FolderContents before = contents();
    HeldRun held({"in.obj", "out.obj", kHoldingPlugin}, folder_.string());
    ASSERT_TRUE(held.holding());

    held.send(GetParam());
    const BinaryRun result = held.finish();

    EXPECT_EQ(result.signal, GetParam());
    EXPECT_EQ(contents(), before);
}

// The run is held after 4 MiB of data: much of its output is in the temporary file.
TEST_P(EndingSignals, EndTheRunAndRemoveAPartlyWrittenOutput) {
    write("in.obj", large_code_module(record(0x8C, cat({name("hold"), index(0)}))));
    write("out.obj", {0x01, 0x02});
    const FolderContents before = contents();
    HeldRun held({"in.obj", "out.obj", kHoldingPlugin}, folder_.string());
    ASSERT_TRUE(held.holding());
    ASSERT_EQ(files().size(), 3u) << "the temporary file is there while the run is held";

    held.send(GetParam());
    const BinaryRun result = held.finish();

    EXPECT_EQ(result.signal, GetParam());
    EXPECT_TRUE(contents() == before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignals, testing::Values(SIGINT, SIGTERM, SIGHUP));

// The temporary file exists only while the output is written; the signal comes
// from the run itself there.
class TemporaryOutputDeathTest : public Signals, public testing::WithParamInterface<int> {};

TEST_P(TemporaryOutputDeathTest, IsRemovedBeforeTheSignalEndsTheRun) {
    write("out.obj", {0x01, 0x02});
    const FolderContents before = contents();
    const std::string output = path("out.obj");
    const int signal = GetParam();

    const auto write_then_signal = [&] {
        OutputFile file(output);
        const std::uint8_t bytes[] = {0x80, 0x00};
        file.write(bytes, sizeof bytes);
        std::raise(signal);
    };
    EXPECT_EXIT(write_then_signal(), testing::KilledBySignal(signal), "");

    EXPECT_EQ(contents(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, TemporaryOutputDeathTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP));

}  // namespace
}  // namespace kavro::test
#endif
