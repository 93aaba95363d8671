// The command-line run, through the kavro executable itself.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <filesystem>

#include "front/messages.h"
#include "bytes/failure.h"
#include "support/files.h"
#include "support/omf_builder.h"
#include "support/run_binary.h"
#include "support/scratch_folder.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

class CommandLine : public ScratchFolderTest {};

// A module whose conversion is visible: its LINSYM record is dropped.
const Bytes kTheadr = record(0x80, name("in.c"));
const Bytes kModend = record(0x8A, Bytes{0x00});
const Bytes kInput = cat({kTheadr, record(0xC5, {0x00, 0x01, 0x01, 0x00, 0x00, 0x00}), kModend});
const Bytes kConverted = cat({kTheadr, kModend});

TEST_F(CommandLine, WithoutArgumentsPrintsBannerAndUsage) {
    const BinaryRun result = run({});
    EXPECT_EQ(result.standard_error, banner() + kUsageText);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.status, seen_status(612));
    EXPECT_TRUE(files().empty());
}

TEST_F(CommandLine, ConvertsInPlaceWithoutOutputName) {
    write("in.obj", kInput);
    const BinaryRun result = run({"in.obj"});
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, banner() + "Converting \"in.obj\" to \"in.obj\"\n");
    EXPECT_EQ(read("in.obj"), kConverted);
    EXPECT_EQ(files(), std::vector<std::string>{"in.obj"});  // no temporary file left
}

TEST_F(CommandLine, SecondArgumentSplitsIntoOutputNameOrOptions) {
    write("in.obj", kInput);
    EXPECT_EQ(run({"in.obj", "/C+"}).standard_error,
              banner() + "Converting \"in.obj\" to \"in.obj\"\n");
    EXPECT_EQ(read("in.obj"), kInput);  // in place, names only

    const BinaryRun named = run({"in.obj", "out.obj", "/U-"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(read("out.obj"), kConverted);
    EXPECT_EQ(read("in.obj"), kInput);

    // Every absolute path begins with "/": it is the output name unless it is an option.
    const BinaryRun absolute = run({"in.obj", path("abs.obj")});
    EXPECT_EQ(absolute.status, 0) << absolute.standard_error;
    EXPECT_EQ(read("abs.obj"), kConverted);
}

TEST_F(CommandLine, FailuresPrintOneMessageAndTouchNoFile) {
    write("in.obj", kInput);
    write("out.obj", {0x01, 0x02});
    const BinaryRun extra = run({"in.obj", "out.obj", "/C+", "extra"});
    EXPECT_EQ(extra.standard_error, banner() + "KAVRO: Invalid option 'extra'!\n");
    EXPECT_EQ(extra.status, 31);

    const BinaryRun swapped = run({"/C+", "in.obj"});
    EXPECT_EQ(swapped.standard_error, banner() + kCannotOpenInputMessage);
    EXPECT_EQ(swapped.status, status_of(kCannotOpenInputMessage));

    write("bad.obj", cat({kTheadr, Bytes{0x8A, 0x09, 0x00, 0x00}}));
    const BinaryRun bad = run({"bad.obj", "out.obj"});
    EXPECT_EQ(bad.standard_error,
              banner() + "Converting \"bad.obj\" to \"out.obj\"\n" + kInvalidInputMessage);
    EXPECT_EQ(bad.status, status_of(kInvalidInputMessage));
    EXPECT_EQ(read("out.obj"), (Bytes{0x01, 0x02}));

    const Bytes truncated = read("bad.obj");
    EXPECT_EQ(run({"bad.obj"}).status, status_of(kInvalidInputMessage));
    EXPECT_EQ(read("bad.obj"), truncated);

    write("empty.obj", {});
    EXPECT_EQ(run({"empty.obj"}).status, status_of(kInvalidInputMessage));
    EXPECT_EQ(read("empty.obj"), Bytes{});
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.obj", "empty.obj", "in.obj", "out.obj"}));
}

TEST_F(CommandLine, OutputThatCannotBeCreatedIsReported) {
    write("in.obj", kInput);
    const BinaryRun no_folder = run({"in.obj", "missing/out.obj"});
    EXPECT_EQ(no_folder.standard_error,
              banner() + "Converting \"in.obj\" to \"missing/out.obj\"\n" +
                  kCannotCreateOutputMessage);
    EXPECT_EQ(no_folder.status, status_of(kCannotCreateOutputMessage));

    EXPECT_EQ(run({"in.obj", ""}).status, status_of(kCannotCreateOutputMessage));

    fs::create_directory(folder_ / "dir.obj");
    EXPECT_EQ(run({"in.obj", "dir.obj"}).status, status_of(kCannotCreateOutputMessage));
    EXPECT_EQ(read("in.obj"), kInput);

    // A large module is reported alike once it has converted; when it cannot be
    // converted, that is what is reported.
    write("big.obj", large_code_module());
    EXPECT_EQ(run({"big.obj", "missing/out.obj"}).standard_error,
              banner() + "Converting \"big.obj\" to \"missing/out.obj\"\n" +
                  kCannotCreateOutputMessage);
    write("bad.obj", large_code_module(Bytes{0x8A, 0x09, 0x00, 0x00}));
    EXPECT_EQ(run({"bad.obj", "missing/out.obj"}).standard_error,
              banner() + "Converting \"bad.obj\" to \"missing/out.obj\"\n" +
                  kInvalidInputMessage);
}

// The Delphi linker's view of the module is told once the output file is in place,
// and not at all when it could not be written.
TEST_F(CommandLine, LinkerLinesOnlyAfterTheOutputIsWritten) {
    const Bytes input = cat({kTheadr, record(0x96, cat({name("CODE"), name("XSEG")})),
                             record(0x99, {0xA9, 0x04, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01}),
                             kModend});
    write("in.obj", input);
    const std::string line =
        "KAVRO: The Delphi linker ignores segment \"XSEG\": rename it with /CL (for example to "
        "_TEXT, _DATA or _BSS).\n";
    const BinaryRun written = run({"in.obj", "out.obj"});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.standard_error, banner() + "Converting \"in.obj\" to \"out.obj\"\n" + line);

    const BinaryRun not_written = run({"in.obj", "missing/out.obj"});
    EXPECT_EQ(not_written.standard_error, banner() +
                                              "Converting \"in.obj\" to \"missing/out.obj\"\n" +
                                              kCannotCreateOutputMessage);
}

// /P writes the unit beside the object, before it: a unit that cannot be written
// leaves the object file (here the input itself) as it was.
TEST_F(CommandLine, PascalUnitIsWrittenWithTheObject) {
    const Bytes input = cat({kTheadr, record(0x96, cat({name("CODE"), name("_TEXT")})),
                             record(0x99, {0xA9, 0x04, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01}),
                             record(0x91, cat({Bytes{0x00, 0x01}, name("_f@0"), u32(0), Bytes{0}})),
                             kModend});
    write("lib.obj", input);
    const BinaryRun written = run({"lib.obj", "mathlib.obj", "/Pmathlib.pas"});
    EXPECT_EQ(written.status, 0) << written.standard_error;
    const std::string unit = read_text_file(path("mathlib.pas"));
    EXPECT_TRUE(unit.starts_with("unit mathlib;\n")) << unit;
    EXPECT_NE(unit.find("\n{$L mathlib.obj}\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nprocedure f; stdcall;"), std::string::npos) << unit;
    EXPECT_EQ(files(), (std::vector<std::string>{"lib.obj", "mathlib.obj", "mathlib.pas"}));

    const BinaryRun no_folder = run({"lib.obj", "/Pmissing/lib_unit.pas"});
    EXPECT_EQ(no_folder.standard_error, banner() + "Converting \"lib.obj\" to \"lib.obj\"\n" +
                                            kCannotCreateOutputMessage);
    EXPECT_EQ(no_folder.status, status_of(kCannotCreateOutputMessage));
    EXPECT_EQ(read("lib.obj"), input);

    // The unit over the object or the input would leave neither; a unit file that
    // is no Pascal source (here the object's own name) is no /P option at all.
    write("odd.pas", input);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"lib.obj", "mathlib.obj", "/Pmathlib.obj"},
          std::vector<std::string>{"lib.obj", "odd.pas", "/Podd.pas"},
          std::vector<std::string>{"odd.pas", "/Podd.pas"},
          std::vector<std::string>{"odd.pas", "other.obj", "/P./odd.pas"}}) {
        const BinaryRun refused = run(arguments);
        EXPECT_EQ(refused.standard_error,
                  banner() + "KAVRO: Invalid option '" + arguments.back() + "'!\n");
        EXPECT_EQ(read("lib.obj"), input);
        EXPECT_EQ(read("odd.pas"), input);
    }

    // A failed conversion writes no unit.
    write("bad.obj", cat({kTheadr, Bytes{0x8A, 0x09, 0x00, 0x00}}));
    EXPECT_EQ(run({"bad.obj", "bad_out.obj", "/Pbad_unit.pas"}).status,
              status_of(kInvalidInputMessage));
    EXPECT_EQ(files(),
              (std::vector<std::string>{"bad.obj", "lib.obj", "mathlib.obj", "mathlib.pas",
                                        "odd.pas"}));
}

// A large input is mapped rather than read; retagging its local records must not
// reach the file, which stays as it was when the output goes elsewhere.
TEST_F(CommandLine, LargeInputIsConvertedWithoutBeingChanged) {
    Bytes big = cat({kTheadr, record(0xCA, cat({name(""), name("CODE")}))});
    Bytes expected = cat({kTheadr, record(0x96, cat({name(""), name("CODE")}))});
    for (int i = 0; i < 5000; ++i) {
        const Bytes linsym = record(0xC4, Bytes(60, 0x41));
        big.insert(big.end(), linsym.begin(), linsym.end());
    }
    big.insert(big.end(), kModend.begin(), kModend.end());
    expected.insert(expected.end(), kModend.begin(), kModend.end());
    ASSERT_GT(big.size(), 256u * 1024);
    write("big.obj", big);
    const BinaryRun result = run({"big.obj", "out.obj"});
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(read("out.obj"), expected);
    EXPECT_EQ(read("big.obj"), big);
}

// Pages of a mapped input that the conversion has passed are given back; names
// read again long after (a CEXTDEF naming an early LNAMES entry) still come back.
TEST_F(CommandLine, EarlyNamesAreReadAgainAfterTheirPagesWereGivenBack) {
    const Bytes names = cat({name(""), name("CODE"), name("_foo")});
    Bytes big = cat({kTheadr, record(0xCA, names)});
    const Bytes linsym = record(0xC4, Bytes(4000, 0x41));
    for (int i = 0; i < 2000; ++i) big.insert(big.end(), linsym.begin(), linsym.end());
    const Bytes cextdef = record(0xBC, {0x03, 0x00});
    big.insert(big.end(), cextdef.begin(), cextdef.end());
    big.insert(big.end(), kModend.begin(), kModend.end());
    ASSERT_GT(big.size(), 5u * 1024 * 1024);  // past the first 4 MiB given back
    write("big.obj", big);
    const BinaryRun result = run({"big.obj", "out.obj"});
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(read("out.obj"), cat({kTheadr, record(0x96, names),
                                    record(0x8C, cat({name("foo"), Bytes{0x00}})), kModend}));
    EXPECT_EQ(read("big.obj"), big);
}

TEST_F(CommandLine, FailedWriteLeavesTheInputIntact) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no file-size limit (setrlimit) to make the write fail; "
                    "WindowsFiles.OutputThatCannotBeReplacedIsReportedAndLeftWhole fails it there";
#else
    Bytes big = kTheadr;
    for (int i = 0; i < 200; ++i) {
        const Bytes comment = record(0x88, Bytes(60, 0x41));
        big.insert(big.end(), comment.begin(), comment.end());
    }
    big.insert(big.end(), kModend.begin(), kModend.end());
    write("in.obj", big);
    // The limit lets the input be read but not the whole output be written.
    RunSetup limited;
    limited.file_size_limit = 4096;
    const BinaryRun result = run({"in.obj"}, limited);
    EXPECT_EQ(result.standard_error,
              banner() + "Converting \"in.obj\" to \"in.obj\"\n" + kCannotWriteOutputMessage);
    EXPECT_EQ(result.status, status_of(kCannotWriteOutputMessage));
    EXPECT_EQ(read("in.obj"), big);
    EXPECT_EQ(files(), std::vector<std::string>{"in.obj"});
#endif
}

// Later records change bytes written long before: data written in place over the
// first LEDATA, a communal placed in the segment that grows its SEGDEF's length.
const Bytes kLateChanges = cat({record(0xA1, cat({index(1), u32(8), Bytes(16, 0xEE)})),
                                record(0xB0, cat({name("_counter"), index(0), byte(1), byte(16)}))});

Bytes large_module(const Bytes& last_records = {}) {
    return large_code_module(cat({kLateChanges, last_records}));
}

TEST_F(CommandLine, LargeOutputIsWrittenWholeWithItsLaterChanges) {
    const Bytes big = large_module();
    const ConversionOutcome expected = convert(big);
    ASSERT_EQ(expected.status, 0) << expected.standard_error;
    write("in.obj", big);
    const BinaryRun result = run({"in.obj", "out.obj"});
    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error,
              banner() + "Converting \"in.obj\" to \"out.obj\"\n" + expected.standard_error);
    EXPECT_TRUE(read("out.obj") == expected.output);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.obj", "out.obj"}));
}

// Conversion, writing or the file system failing after much of the output was
// written to the temporary file: every file stays as it was, and the temporary
// file is gone.
TEST_F(CommandLine, LargeRunThatFailsLateLeavesEveryFileAsItWas) {
    write("bad.obj", large_module(Bytes{0x8A, 0x09, 0x00, 0x00}));
    write("out.obj", {0x01, 0x02});
    const FolderContents before = contents();
    const BinaryRun result = run({"bad.obj", "out.obj"});
    EXPECT_EQ(result.standard_error,
              banner() + "Converting \"bad.obj\" to \"out.obj\"\n" + kInvalidInputMessage);
    EXPECT_EQ(result.status, status_of(kInvalidInputMessage));
    EXPECT_EQ(run({"bad.obj"}).status, status_of(kInvalidInputMessage));
    EXPECT_TRUE(contents() == before);

#if !defined(_WIN32)
    write("in.obj", large_module());
    const FolderContents limited_before = contents();
    // The limit lets the input be read but stops the output halfway.
    RunSetup limit;
    limit.file_size_limit = 2 * 1024 * 1024;
    const BinaryRun limited = run({"in.obj"}, limit);
    EXPECT_EQ(limited.standard_error,
              banner() + "Converting \"in.obj\" to \"in.obj\"\n" + kCannotWriteOutputMessage);
    EXPECT_EQ(limited.status, status_of(kCannotWriteOutputMessage));
    EXPECT_TRUE(contents() == limited_before);
#endif
}

TEST_F(CommandLine, FullFileSystemLeavesEveryFileAsItWas) {
#if defined(_WIN32)
    GTEST_SKIP() << "a small file system of its own is mounted with POSIX calls";
#else
    // A file system of 1 MiB, in a mount namespace of this process's own, so that
    // it goes away with the process whatever happens.
    const fs::path small = folder_ / "small";
    fs::create_directory(small);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("kavro-test", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a small file system needs the right to (root)";
    write("small/out.obj", {0x01, 0x02});
    write("in.obj", large_module());
    const FolderContents before = contents();
    const FolderContents small_before = contents_of(small);
    const BinaryRun result = run({"in.obj", "small/out.obj"});
    EXPECT_EQ(result.standard_error, banner() + "Converting \"in.obj\" to \"small/out.obj\"\n" +
                                         kCannotWriteOutputMessage);
    EXPECT_EQ(result.status, status_of(kCannotWriteOutputMessage));
    EXPECT_TRUE(contents() == before);
    EXPECT_EQ(contents_of(small), small_before);
    ::umount2(small.c_str(), MNT_DETACH);
#endif
}

TEST_F(CommandLine, ReplacedFileKeepsPermissionsAndLinksAreFollowed) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX permission bits and symbolic links; WindowsFiles.ReplacedOutputKeeps* "
                    "and WindowsFiles.OutputThroughASymbolicLinkReplacesItsTarget check them there";
#else
    write("in.obj", kInput);
    fs::permissions(path("in.obj"), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read);
    ASSERT_EQ(run({"in.obj"}).status, 0);
    EXPECT_EQ(fs::status(path("in.obj")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    write("target.obj", {0x00});
    fs::create_symlink("target.obj", folder_ / "link.obj");
    write("in2.obj", kInput);
    ASSERT_EQ(run({"in2.obj", "link.obj"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.obj"));
    EXPECT_EQ(read("target.obj"), kConverted);
#endif
}

}  // namespace
}  // namespace kavro::test
