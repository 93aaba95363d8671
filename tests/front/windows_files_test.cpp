// The files of a run on Windows, through kavro.exe itself: bytes read and written
// unchanged (no text mode), the attributes and access rights of a replaced file
// kept, and an output that cannot be opened or replaced left as it was.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes/failure.h"
#include "support/files.h"
#include "support/omf_builder.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// The access-control list of a file in the security descriptor string format;
// empty when it cannot be read.
std::string access_rights_of(const fs::path& path) {
    const std::string name = path.string();
    DWORD needed = 0;
    ::GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<unsigned char> descriptor(needed);
    if (needed == 0 || !::GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION,
                                           descriptor.data(), needed, &needed))
        return {};
    char* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return {};
    std::string result(text);
    ::LocalFree(text);
    return result;
}

bool set_access_rights(const fs::path& path, const char* rights) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(rights, SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return false;
    const bool done = ::SetFileSecurityA(path.string().c_str(), DACL_SECURITY_INFORMATION,
                                         descriptor) != 0;
    ::LocalFree(descriptor);
    return done;
}

// A module whose records are all copied unchanged, with bytes that a text-mode
// stream would change: CR LF, a lone LF, and Ctrl-Z, which ends a text file.
Bytes module_with_text_bytes() {
    return module({record(0x9A, {0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x0D}),
                   record(0x94, {0x1A, 0x1A, 0x0D, 0x0A})});
}

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fresh_folder("windows");
        fs::create_directories(root_ / "work");
    }

    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
            ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(root_, ignored);
    }

    fs::path work() const { return root_ / "work"; }

    BinaryRun run(const std::vector<std::string>& arguments) const {
        return run_kavro(arguments, work().string());
    }

    std::vector<std::string> work_files() const { return file_names(work()); }

    // The status and message of a failed run, and that the folder holds what it
    // held before: no temporary file is left behind.
    void expect_failure(const BinaryRun& result, const std::string& message,
                        const std::vector<std::string>& files) {
        EXPECT_EQ(result.status, static_cast<int>(message.size()));
        const std::size_t at = result.standard_error.rfind("KAVRO: ");
        ASSERT_NE(at, std::string::npos) << result.standard_error;
        EXPECT_EQ(result.standard_error.substr(at), message);
        EXPECT_EQ(work_files(), files);
    }

    fs::path root_;
};

TEST_F(WindowsFiles, ConvertsInPlaceByteForByte) {
    const Bytes input = module_with_text_bytes();
    const ConversionOutcome expected = convert(input);
    ASSERT_EQ(expected.status, 0);
    write_file(work() / "in.obj", input);

    const BinaryRun result = run({"in.obj"});

    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(read_file(work() / "in.obj"), expected.output);
    EXPECT_EQ(result.standard_error.find('\r'), std::string::npos);  // no "\r\n" in messages
    EXPECT_EQ(work_files(), std::vector<std::string>{"in.obj"});

    // An older, longer output file is replaced whole, with nothing of it left at the end.
    write_text_file(work() / "out.obj", std::string(4096, 'o'));
    const BinaryRun named = run({"in.obj", "out.obj"});
    EXPECT_EQ(named.status, 0) << named.standard_error;
    EXPECT_EQ(read_file(work() / "out.obj"), convert(input).output);
}

TEST_F(WindowsFiles, SecondArgumentWithSlashIsAlwaysAnOption) {
    const Bytes input = module_with_text_bytes();
    write_file(work() / "in.obj", input);

    // What a POSIX build would take for an absolute output path is an option here.
    const BinaryRun rejected = run({"in.obj", "/build/out.obj"});
    expect_failure(rejected, "KAVRO: Invalid option '/build/out.obj'!\n", {"in.obj"});
    EXPECT_EQ(read_file(work() / "in.obj"), input);

    const BinaryRun converted = run({"in.obj", "/C+"});
    EXPECT_EQ(converted.status, 0) << converted.standard_error;
    EXPECT_EQ(read_file(work() / "in.obj"), convert(input, {"/C+"}).output);
}

TEST_F(WindowsFiles, ReplacedOutputKeepsItsAttributes) {
    const Bytes input = module_with_text_bytes();
    write_file(work() / "in.obj", input);
    write_text_file(work() / "out.obj", "old");
    const std::string out = (work() / "out.obj").string();
    const DWORD wanted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesA(out.c_str(), wanted));
    if ((::GetFileAttributesA(out.c_str()) & wanted) != wanted)
        GTEST_SKIP() << "this file system does not keep the hidden attribute";

    const BinaryRun result = run({"in.obj", "out.obj"});

    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(read_file(work() / "out.obj"), convert(input).output);
    EXPECT_EQ(::GetFileAttributesA(out.c_str()) & wanted, wanted);
}

TEST_F(WindowsFiles, ReplacedOutputKeepsItsAccessRights) {
    const Bytes input = module_with_text_bytes();
    write_file(work() / "in.obj", input);
    write_text_file(work() / "out.obj", "old");
    // Rights of its own, not those the folder hands down: everyone may read and
    // write, and only that.
    const char* rights = "D:P(A;;FRFW;;;WD)";
    const std::string before = access_rights_of(work() / "in.obj");
    if (!set_access_rights(work() / "out.obj", rights) ||
        access_rights_of(work() / "out.obj") == before)
        GTEST_SKIP() << "this file system does not keep access rights of a file's own";
    const std::string kept = access_rights_of(work() / "out.obj");

    const BinaryRun result = run({"in.obj", "out.obj"});

    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(read_file(work() / "out.obj"), convert(input).output);
    EXPECT_EQ(access_rights_of(work() / "out.obj"), kept);
}

TEST_F(WindowsFiles, OutputThatCannotBeOpenedForWritingIsNotCreated) {
    // Each case: how the existing output out.obj is made unwritable.
    struct Case {
        const char* what;
        bool read_only;
        DWORD held_with_share;  // another program holds out.obj open with this sharing
    };
    const Case cases[] = {
        {"a read-only file", true, 0},
        {"a file another program holds without sharing", false, 0},
        {"a file another program shares only for reading", false, FILE_SHARE_READ},
    };
    const Bytes input = module_with_text_bytes();
    write_file(work() / "in.obj", input);
    const std::string out = (work() / "out.obj").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text_file(work() / "out.obj", "old output");
        if (c.read_only) ::SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (!c.read_only)
            held = ::CreateFileA(out.c_str(), GENERIC_READ, c.held_with_share, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

        const BinaryRun result = run({"in.obj", "out.obj"});

        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        ::SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_NORMAL);
        expect_failure(result, kCannotCreateOutputMessage, {"in.obj", "out.obj"});
        EXPECT_EQ(read_text_file(work() / "out.obj"), "old output");
    }
}

TEST_F(WindowsFiles, OutputThatCannotBeReplacedIsReportedAndLeftWhole) {
    // Held open for writing but without delete sharing: it opens for writing,
    // yet no file can be put in its place.
    const Bytes input = module_with_text_bytes();
    write_file(work() / "in.obj", input);
    write_text_file(work() / "out.obj", "old output");
    const std::string out = (work() / "out.obj").string();
    const HANDLE held = ::CreateFileA(out.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const BinaryRun result = run({"in.obj", "out.obj"});

    ::CloseHandle(held);
    expect_failure(result, kCannotWriteOutputMessage, {"in.obj", "out.obj"});
    EXPECT_EQ(read_text_file(work() / "out.obj"), "old output");
}

TEST_F(WindowsFiles, PluginDllUndecoratesOrFaultsWithoutTouchingTheOutput) {
    const auto module_with_external = [](const char* external) {
        return module({record(0x8C, cat({name(external), index(0)}))});
    };
    const std::string example = fs::absolute(KAVRO_EXAMPLE_PLUGIN).string();
    const std::string crashing = fs::absolute(KAVRO_CRASHING_PLUGIN).string();

    write_file(work() / "in.obj", module_with_external("_name"));
    const BinaryRun undecorated = run({"in.obj", "out.obj", "/UU" + example});
    EXPECT_EQ(undecorated.status, 0) << undecorated.standard_error;
    EXPECT_EQ(read_file(work() / "out.obj"), module_with_external("NAME"));

    // The plug-in writes through a null pointer, calls abort() or exit(0) for
    // these names.
    for (const char* fault : {"segv", "abort", "exit"}) {
        write_file(work() / "in.obj", module_with_external(fault));
        expect_failure(run({"in.obj", "out.obj", "/UU" + crashing}), kInvalidInputMessage,
                       {"in.obj", "out.obj"});
        EXPECT_EQ(read_file(work() / "out.obj"), module_with_external("NAME")) << fault;
        EXPECT_EQ(read_file(work() / "in.obj"), module_with_external(fault)) << fault;
    }
}

TEST_F(WindowsFiles, OutputThroughASymbolicLinkReplacesItsTarget) {
    const Bytes input = module_with_text_bytes();
    write_file(work() / "in.obj", input);
    write_text_file(work() / "target.obj", "old output");
    const std::string link = (work() / "link.obj").string();
    if (!::CreateSymbolicLinkA(link.c_str(), "target.obj",
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "symbolic links cannot be made here (error " << ::GetLastError() << ")";
    const DWORD link_attributes = ::GetFileAttributesA(link.c_str());
    if (link_attributes == INVALID_FILE_ATTRIBUTES ||
        (link_attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "symbolic links are not made as reparse points here";

    const BinaryRun result = run({"in.obj", "link.obj"});

    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_NE(::GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(read_file(work() / "target.obj"), convert(input).output);
    EXPECT_EQ(work_files(), (std::vector<std::string>{"in.obj", "link.obj", "target.obj"}));
}

}  // namespace
}  // namespace kavro::test
#endif
