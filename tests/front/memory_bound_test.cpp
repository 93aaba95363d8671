// The peak memory of runs of the executable on inputs built to make a converter
// keep a table per entry: whatever the input holds, the run stays within a bound
// set by the input's size. The peak is the child's own resident high-water mark,
// read when it is waited for. A forked child starts from the test process's own
// size: each input is built and written by a child of its own, and the inputs are
// large enough for their bounds to stand above the test process.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/coff_builder.h"
#include "support/files.h"

#if defined(__SANITIZE_ADDRESS__)
#define KAVRO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRO_TEST_SANITIZED 1
#endif
#endif

#if !defined(_WIN32)
namespace kavro::test {
namespace {

#if defined(KAVRO_TEST_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr double kMiB = 1024.0 * 1024.0;

// A large-layout object of `count` section headers, each of its own name, with no
// data and no symbols.
Bytes bigobj_of_distinct_sections(std::uint32_t count) {
    static const std::uint8_t kBigobjClassId[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                                    0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};
    Bytes object = cat({u16(0), u16(0xFFFF), u16(2), u16(0x014C), u32(0)});
    object.insert(object.end(), std::begin(kBigobjClassId), std::end(kBigobjClassId));
    object = cat({object, u32(0), u32(0), u32(0), u32(0), u32(count), u32(56 + 40 * count), u32(0)});
    object.reserve(object.size() + 40 * std::size_t{count} + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, ".s%06x", i);
        object.insert(object.end(), name, name + 8);
        object.resize(object.size() + 28, 0);
        const Bytes characteristics = u32(kCoffData);
        object.insert(object.end(), characteristics.begin(), characteristics.end());
    }
    return cat({object, u32(4)});
}

// An object whose linker directives export `count` names.
Bytes object_of_exports(std::uint32_t count) {
    std::string directives;
    for (std::uint32_t i = 0; i < count; ++i) directives += " /EXPORT:_f" + std::to_string(i);
    CoffBuilder coff;
    coff.section(".drectve", kCoffInfo | kCoffRemove, Bytes(directives.begin(), directives.end()));
    return coff.build();
}

struct PeakRun {
    int status = -1;
    double peak_mib = 0;
};

// Runs the executable in `folder` with its output streams thrown away.
PeakRun run_for_peak(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> words{KAVRO_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    PeakRun run;
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_mib = static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;
    return run;
}

// Writes the input that `make` builds from a child process of its own, so that
// the memory the building takes never counts for the test process.
std::size_t write_in_a_child(const std::filesystem::path& path, const std::function<Bytes()>& make) {
    const pid_t child = ::fork();
    if (child == 0) {
        write_file(path, make());
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) return 0;
    return static_cast<std::size_t>(std::filesystem::file_size(path));
}

struct MemoryCase {
    const char* what;
    std::function<Bytes()> input;
    int status;
    // MiB on top of twice the input.
    double allowance;
};

TEST(MemoryBound, TablesAreNotBuiltPerEntryOfAHostileInput) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the run's";
    // The section headers stop at the segments an OMF module can index. The exports
    // become one record each in the translated module and in the output, both held
    // whole and each grown in 2 MiB pages.
    const MemoryCase cases[] = {
        {"large-layout object, a name per section", [] { return bigobj_of_distinct_sections(600000); },
         71, 4},
        {"a million exports", [] { return object_of_exports(1000000); }, 0, 8},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = fresh_folder("memory");
        const std::size_t input_size = write_in_a_child(folder / "in.obj", c.input);
        ASSERT_NE(input_size, 0u);
        const PeakRun run = run_for_peak({"in.obj", "out.obj"}, folder.string());
        EXPECT_EQ(run.status, c.status);
        const double bound = 2.0 * static_cast<double>(input_size) / kMiB + c.allowance;
        EXPECT_LT(run.peak_mib, bound) << "input " << static_cast<double>(input_size) / kMiB << " MiB";
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
}  // namespace kavro::test
#endif
