// The command-line run of a set: several modules into a folder, every file put
// in place only once all of them are written, and the large modules whose object
// file and unit are written through temporary files that exist at once.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "bytes/failure.h"
#include "front/messages.h"
#include "front/set_run.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/omf_builder.h"
#include "support/run_binary.h"
#include "support/scratch_folder.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

const Bytes kLnames = record(0x96, cat({name(""), name("_TEXT"), name("CODE")}));
const Bytes kCodeSegment = record(0x99, {0x69, 0x04, 0x00, 0x00, 0x00, 0x02, 0x03, 0x01});

// A module that defines `defines` in code and needs `needs`.
Bytes code_module(const std::string& defines, const std::string& needs = {}) {
    Bytes body = cat({record(0x80, name(defines + ".c")), kLnames, kCodeSegment,
                      record(0x91, cat({index(0), index(1), name(defines), u32(0), index(0)}))});
    if (!needs.empty()) body = cat({body, record(0x8C, cat({name(needs), index(0)}))});
    return cat({body, record(0xA1, cat({index(1), u32(0), Bytes{0xC3, 0x90, 0x90, 0x90}})),
                record(0x8A, Bytes{0x00})});
}

class SetRun : public ScratchFolderTest {};

TEST_F(SetRun, ConvertsEveryMemberAndModuleIntoTheFolder) {
    write("lib.a", ar_archive({{"sub/a.o", code_module("_a", "_b"), {"_a"}},
                               {"b.o", code_module("_b"), {"_b"}},
                               {"a.o", code_module("_a2"), {"_a2"}}}));
    write("A.obj", code_module("_c", "_a"));
    const BinaryRun result = run({"lib.a", "out/set", "/MA.obj"});

    EXPECT_EQ(result.status, 0) << result.standard_error;
    // Names that differ only in case are one file on Windows.
    EXPECT_EQ(file_names(folder_ / "out" / "set"),
              (std::vector<std::string>{"A-3.obj", "a-2.obj", "a.obj", "b.obj"}));
    EXPECT_EQ(result.standard_error,
              banner() + "Converting \"lib.a(sub/a.o)\" to \"out/set/a.obj\"\n" +
                  "Converting \"lib.a(b.o)\" to \"out/set/b.obj\"\n" +
                  "Converting \"lib.a(a.o)\" to \"out/set/a-2.obj\"\n" +
                  "Converting \"A.obj\" to \"out/set/A-3.obj\"\n");
    EXPECT_EQ(read("out/set/b.obj"), convert(code_module("_b")).output);
}

TEST_F(SetRun, SeveralModulesWithoutAnOutputFolderAreAnInvalidOption) {
    write("a.obj", code_module("_a"));
    write("b.obj", code_module("_b"));
    write("lib.a", ar_archive({{"a.o", code_module("_a"), {"_a"}}}));
    const FolderContents before = contents();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"a.obj", "/Mb.obj"}, {"a.obj", "/Llib.a"}, {"lib.a"}}) {
        const BinaryRun result = run(arguments);
        EXPECT_TRUE(failed_with(result, kOutputFolderMessage)) << arguments.back();
        EXPECT_EQ(contents(), before);
    }
}

// The second module cannot be converted: the first one's file, written by then,
// never takes its name, and the folder is as it was.
TEST_F(SetRun, AFailedMemberLeavesNoFileChanged) {
    write("lib.a", ar_archive({{"a.o", code_module("_a"), {"_a"}},
                               {"b.o", Bytes{0x80, 0x09, 0x00}, {}}}));
    fs::create_directory(folder_ / "out");
    write("out/a.obj", {0x01});
    const FolderContents before = contents_of(folder_ / "out");
    const BinaryRun result = run({"lib.a", "out", "/Pout/both.pas"});

    EXPECT_TRUE(failed_with(result, kInvalidInputMessage));
    EXPECT_EQ(contents_of(folder_ / "out"), before);
}

// The object file's temporary file stays from its first piece to the end; the
// unit's is made while it is there.
TEST_F(SetRun, LargeModuleWritesItsObjectAndItsUnit) {
    write("big.obj", large_code_module());
    const BinaryRun result = run({"big.obj", "out.obj", "/Pbig.pas"});

    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(read("out.obj"), convert(large_code_module()).output);
    EXPECT_FALSE(read("big.pas").empty());
    EXPECT_EQ(files(), (std::vector<std::string>{"big.obj", "big.pas", "out.obj"}));
}

#if !defined(_WIN32)
const std::string kHoldingPlugin = "/UU" KAVRO_CRASHING_PLUGIN;

class SetSignals : public SetRun, public testing::WithParamInterface<int> {};

// The first module's file is complete and the second is half written when the
// run is ended: both temporary files go.
TEST_P(SetSignals, RemoveEveryTemporaryFile) {
    write("a.obj", code_module("_a"));
    write("big.obj", large_code_module(record(0x8C, cat({name("hold"), index(0)}))));
    fs::create_directory(folder_ / "out");
    const FolderContents before = contents_of(folder_ / "out");
    HeldRun held({"a.obj", "out", "/Mbig.obj", kHoldingPlugin}, folder_.string());
    ASSERT_TRUE(held.holding());
    ASSERT_EQ(file_names(folder_ / "out").size(), 2u) << "both temporary files are there";

    held.send(GetParam());
    const BinaryRun result = held.finish();

    EXPECT_EQ(result.signal, GetParam());
    EXPECT_EQ(contents_of(folder_ / "out"), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, SetSignals, testing::Values(SIGINT, SIGTERM, SIGHUP));
#endif

}  // namespace
}  // namespace kavro::test
