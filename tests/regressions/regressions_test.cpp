// Inputs that once broke a property, found by the fuzz target or by hand, kept as
// files in this folder (*.fuzz: an option byte, then the module). Each is converted
// again and judged by the same properties as in the fuzz target; the sanitizer
// build catches the memory faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/archive_property.h"
#include "../../fuzz/fuzz_case.h"

namespace kavro::test {
namespace {

std::vector<std::filesystem::path> kept_cases() {
    std::vector<std::filesystem::path> cases;
    for (const auto& entry :
         std::filesystem::directory_iterator(KAVRO_SOURCE_DIR "/tests/regressions"))
        if (entry.path().extension() == ".fuzz") cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    return cases;
}

TEST(FuzzRegressions, KeptInputsConvertWithEveryPropertyHeld) {
    const std::vector<std::filesystem::path> cases = kept_cases();
    // An empty folder would check nothing while passing.
    ASSERT_FALSE(cases.empty()) << "no kept inputs in tests/regressions";
    for (const std::filesystem::path& path : cases) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        const fuzz::FuzzCase fuzz_case = fuzz::decode_case(bytes.data(), bytes.size());
        const ConversionOutcome outcome = convert_in_memory(fuzz_case.module, fuzz_case.options);
        EXPECT_EQ(fuzz::check_outcome(fuzz_case, outcome), "");
        EXPECT_EQ(fuzz::check_archive_reading(fuzz_case.module), "");
    }
}

}  // namespace
}  // namespace kavro::test
