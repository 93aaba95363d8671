// Inputs and outputs that are not plain files, through the executable: pipes,
// FIFOs and devices, output names that cannot be resolved, and the mode of a
// replaced file. Each run must change nothing but its output and leave no
// temporary file.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bytes/failure.h"
#include "support/files.h"
#include "support/omf_builder.h"
#include "support/scratch_folder.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// A module whose conversion is visible (its LINSYM records are dropped), larger
// than a pipe holds at once and large enough to be mapped were it a file.
const Bytes& input_module() {
    static const Bytes module = [] {
        Bytes bytes = record(0x80, name("in.c"));
        const Bytes linsym = record(0xC4, Bytes(4000, 0x41));
        for (int i = 0; i < 80; ++i) bytes.insert(bytes.end(), linsym.begin(), linsym.end());
        const Bytes modend = record(0x8A, Bytes{0x00});
        bytes.insert(bytes.end(), modend.begin(), modend.end());
        return bytes;
    }();
    return module;
}

const Bytes& converted_module() {
    static const Bytes converted = convert(input_module()).output;
    return converted;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes `text` into a FIFO as soon as a reader opens it, or reads all of it.
class FifoPeer {
public:
    static FifoPeer writing(const fs::path& fifo, std::string text) {
        return FifoPeer([fifo, text] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            std::string_view rest = text;
            while (fd >= 0 && !rest.empty()) {
                const ssize_t written = ::write(fd, rest.data(), rest.size());
                if (written <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(written));
            }
            if (fd >= 0) ::close(fd);
        });
    }
    static FifoPeer reading(const fs::path& fifo, std::string& text) {
        return FifoPeer([fifo, &text] {
            const int fd = ::open(fifo.c_str(), O_RDONLY);
            char buffer[65536];
            ssize_t got = 0;
            while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<std::size_t>(got));
            if (fd >= 0) ::close(fd);
        });
    }
    FifoPeer(FifoPeer&&) = default;
    ~FifoPeer() {
        if (thread_.joinable()) thread_.join();
    }
    void join() { thread_.join(); }

private:
    explicit FifoPeer(std::function<void()> work) : thread_(std::move(work)) {}
    std::thread thread_;
};

class SpecialFiles : public ScratchFolderTest {};

// Files that report no size are read to their end: the module, and option files,
// whose deciding token comes after more blanks than a pipe holds at once.
struct SizelessInput {
    const char* what;
    bool fifo;         // else standard input, a pipe
    bool option_file;  // else the module
};
void PrintTo(const SizelessInput& c, std::ostream* out) { *out << c.what; }

class SizelessInputs : public SpecialFiles, public testing::WithParamInterface<SizelessInput> {};

TEST_P(SizelessInputs, AreReadToTheirEnd) {
    const SizelessInput& c = GetParam();
    const std::string source = c.fifo ? "source" : "/dev/stdin";
    if (c.fifo) {
        ASSERT_EQ(::mkfifo(path(source).c_str(), 0600), 0);
    }
    write("in.obj", input_module());
    const std::string options = std::string(200 * 1024, ' ') + "/C+";
    const std::string fed = c.option_file ? options : text_of(input_module());
    const std::vector<std::string> arguments =
        c.option_file ? std::vector<std::string>{"in.obj", "out.obj", "/O" + source}
                      : std::vector<std::string>{source, "out.obj"};
    FolderContents expected = contents();
    expected["out.obj"] = "file:" + text_of(c.option_file ? input_module() : converted_module());

    BinaryRun result;
    if (c.fifo) {
        FifoPeer writer = FifoPeer::writing(path(source), fed);
        result = run(arguments);
    } else {
        RunSetup piped;
        piped.standard_input = fed;
        result = run(arguments, piped);
    }

    EXPECT_EQ(result.status, 0) << result.standard_error;
    EXPECT_EQ(contents(), expected);
}

INSTANTIATE_TEST_SUITE_P(SpecialFiles, SizelessInputs, testing::Values(
    SizelessInput{"module_on_standard_input", false, false},
    SizelessInput{"module_from_a_fifo", true, false},
    SizelessInput{"option_file_on_standard_input", false, true},
    SizelessInput{"option_file_from_a_fifo", true, true}),
    [](const auto& info) { return std::string(info.param.what); });

// Output names that cannot take a file: no link is replaced, nothing is created.
struct UnusableName {
    const char* what;
    std::function<std::string(const fs::path& folder)> make;  // gives the output name
};
void PrintTo(const UnusableName& c, std::ostream* out) { *out << c.what; }

void link_chain(const fs::path& folder, int links, const std::string& last) {
    for (int i = 0; i < links; ++i)
        fs::create_symlink(i + 1 < links ? "link" + std::to_string(i + 1) : last,
                           folder / ("link" + std::to_string(i)));
}

class UnusableOutputNames : public SpecialFiles,
                            public testing::WithParamInterface<UnusableName> {};

TEST_P(UnusableOutputNames, CannotBeCreated) {
    write("in.obj", input_module());
    write("target.obj", {0x01});
    const std::string output = GetParam().make(folder_);
    const FolderContents before = contents();

    const BinaryRun result = run({"in.obj", output});

    EXPECT_TRUE(failed_with(result, kCannotCreateOutputMessage));
    EXPECT_EQ(contents(), before);
}

INSTANTIATE_TEST_SUITE_P(SpecialFiles, UnusableOutputNames, testing::Values(
    UnusableName{"link_loop", [](const fs::path& folder) {
        fs::create_symlink("b.obj", folder / "a.obj");
        fs::create_symlink("a.obj", folder / "b.obj");
        return std::string("a.obj");
    }},
    UnusableName{"link_to_itself", [](const fs::path& folder) {
        fs::create_symlink("self.obj", folder / "self.obj");
        return std::string("self.obj");
    }},
    UnusableName{"chain_of_45_links", [](const fs::path& folder) {
        link_chain(folder, 45, "target.obj");
        return std::string("link0");
    }},
    UnusableName{"folder_through_a_link_loop", [](const fs::path& folder) {
        fs::create_symlink("b", folder / "a");
        fs::create_symlink("a", folder / "b");
        return std::string("a/out.obj");
    }},
    UnusableName{"name_of_256_characters", [](const fs::path&) {
        return std::string(256, 'n');
    }},
    UnusableName{"path_longer_than_the_system_takes", [](const fs::path&) {
        std::string name;
        while (name.size() < 5000) name += "./";
        return name + "out.obj";
    }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SpecialFiles, LinksThatResolveLeadToTheFileTheyName) {
    write("in.obj", input_module());
    write("target.obj", {0x01});
    link_chain(folder_, 3, "target.obj");
    fs::create_symlink("new.obj", folder_ / "dangling");
    FolderContents expected = contents();
    expected["target.obj"] = "file:" + text_of(converted_module());
    expected["new.obj"] = "file:" + text_of(converted_module());

    EXPECT_EQ(run({"in.obj", "link0"}).status, 0);
    EXPECT_EQ(run({"in.obj", "dangling"}).status, 0);

    EXPECT_EQ(contents(), expected);
}

// Devices and FIFOs are written in place once the conversion has succeeded,
// never replaced by a file and never opened before.
TEST_F(SpecialFiles, DevicesAreWrittenInPlace) {
    write("in.obj", input_module());
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here (needs root)";
    const FolderContents before = contents();

    const BinaryRun to_null = run({"in.obj", "null"});
    const BinaryRun to_full = run({"in.obj", "full"});

    EXPECT_EQ(to_null.status, 0) << to_null.standard_error;
    EXPECT_TRUE(failed_with(to_full, kCannotWriteOutputMessage));
    EXPECT_EQ(contents(), before);
}

TEST_F(SpecialFiles, FifoIsWrittenInPlaceOnlyWhenTheConversionSucceeded) {
    write("in.obj", input_module());
    write("bad.obj", {0x80, 0x09, 0x00});
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    const FolderContents before = contents();

    // Without a reader: a run that opened the FIFO before it had converted the
    // module would wait here for ever.
    EXPECT_TRUE(failed_with(run({"bad.obj", "out.fifo"}), kInvalidInputMessage));

    // Nor a large one, whose output is written while it converts to a regular file.
    write("bad.obj", large_code_module(Bytes{0x8A, 0x09, 0x00, 0x00}));
    EXPECT_TRUE(failed_with(run({"bad.obj", "out.fifo"}), kInvalidInputMessage));
    write("bad.obj", {0x80, 0x09, 0x00});

    std::string received;
    FifoPeer reader = FifoPeer::reading(path("out.fifo"), received);
    const BinaryRun converted = run({"in.obj", "out.fifo"});
    reader.join();
    EXPECT_EQ(converted.status, 0) << converted.standard_error;
    EXPECT_EQ(received, text_of(converted_module()));
    EXPECT_EQ(contents(), before);
}

// A replaced file keeps every mode bit and its owner, also when the file is
// converted in place.
TEST_F(SpecialFiles, ReplacedFileKeepsItsModeAndOwner) {
    const bool root = ::geteuid() == 0;
    for (const fs::perms mode : {fs::perms(0640), fs::perms(0755), fs::perms(04755),
                                 fs::perms(02755), fs::perms(06711)}) {
        for (const bool other_owner : {false, true}) {
            if (other_owner && !root) continue;  // only root gives files away
            write("in.obj", input_module());
            if (other_owner) {
                ASSERT_EQ(::chown(path("in.obj").c_str(), 1234, 4321), 0);
            }
            fs::permissions(path("in.obj"), mode);
            struct stat before {};
            ASSERT_EQ(::stat(path("in.obj").c_str(), &before), 0);

            EXPECT_EQ(run({"in.obj"}).status, 0);

            struct stat after {};
            ASSERT_EQ(::stat(path("in.obj").c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode) << std::oct << static_cast<unsigned>(mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(read("in.obj"), converted_module());
            EXPECT_EQ(files(), std::vector<std::string>{"in.obj"});
        }
    }
}

}  // namespace
}  // namespace kavro::test
#endif
