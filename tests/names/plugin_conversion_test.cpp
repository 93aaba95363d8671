// Plug-in undecorators in whole conversions: in process, and through the
// executable, where a crashing plug-in must leave no output file behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "bytes/failure.h"
#include "support/files.h"
#include "support/omf_builder.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

const std::string kExamplePlugin = KAVRO_EXAMPLE_PLUGIN;
const std::string kCrashingPlugin = KAVRO_CRASHING_PLUGIN;

constexpr std::uint8_t kExtdef = 0x8C;

// An EXTDEF of these names, each with type index 0.
Bytes externals(std::initializer_list<const char*> names) {
    Bytes contents;
    for (const char* n : names) contents = cat({contents, name(n), index(0)});
    return record(kExtdef, contents);
}

Bytes externals_module(std::initializer_list<const char*> names) {
    return module({externals(names)});
}

Rec externals_record(std::initializer_list<const char*> names) { return rec(externals(names)); }

TEST(PluginConversion, ExamplePluginNamesTheExternals) {
    const ConversionOutcome outcome =
        convert(externals_module({"__imp__MessageBoxA@16", "_printf", "plain"}),
                {"/UU" + kExamplePlugin});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const std::vector<Rec> records = records_of(outcome.output);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], externals_record({"MESSAGEBOXA@16", "PRINTF", "PLAIN"}));
}

TEST(PluginConversion, MissingLibraryKeepsTheBuiltInUndecorator) {
    const ConversionOutcome outcome = convert(externals_module({"__imp__MessageBoxA@16", "_printf"}),
                                              {"/UUlibkavro-no-such-plugin.so"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const std::vector<Rec> records = records_of(outcome.output);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], externals_record({"MessageBoxA", "printf"}));
    EXPECT_EQ(outcome.standard_error, "");
}

// In process only the faults and abort(): a plug-in's exit(0) that got past the
// guard would end the tests with a status that reads as success.
TEST(PluginConversion, CrashingPluginFailsTheRunWithoutOutput) {
    for (const char* fault : {"segv", "abort"})
        EXPECT_TRUE(is_invalid_input_failure(
            convert(externals_module({"fine", fault}), {"/UU" + kCrashingPlugin})))
            << fault;
}

// A fault, abort() or exit(0) inside the plug-in: the invalid-input message and
// its status, never the plug-in's status or a signal, and no file changed.
class CrashingPluginRun : public testing::TestWithParam<const char*> {};

TEST_P(CrashingPluginRun, LeavesTheFilesAsTheyWere) {
#if defined(_WIN32)
    GTEST_SKIP()
        << "POSIX paths; "
           "WindowsFiles.PluginDllUndecoratesOrFaultsWithoutTouchingTheOutput runs it there";
#else
    const fs::path folder = fresh_folder("plugin-crash");
    const Bytes input = externals_module({GetParam()});
    write_file(folder / "in.obj", input);

    const BinaryRun separate = run_kavro({"in.obj", "out.obj", "/UU" + kCrashingPlugin},
                                         folder.string());
    const BinaryRun in_place = run_kavro({"in.obj", "/UU" + kCrashingPlugin}, folder.string());

    const Bytes after = read_file(folder / "in.obj");
    const std::vector<std::string> files = file_names(folder);
    fs::remove_all(folder);

    for (const BinaryRun* run : {&separate, &in_place}) {
        EXPECT_EQ(run->signal, 0);
        EXPECT_EQ(run->status, static_cast<int>(std::string(kInvalidInputMessage).size()));
        EXPECT_TRUE(run->standard_error.ends_with(kInvalidInputMessage)) << run->standard_error;
    }
    EXPECT_EQ(files, std::vector<std::string>{"in.obj"});
    EXPECT_EQ(after, input);
#endif
}

INSTANTIATE_TEST_SUITE_P(PluginConversion, CrashingPluginRun,
                         testing::Values("segv", "abort", "exit"));

}  // namespace
}  // namespace kavro::test
