/*
 * Moves whole files between disk and memory for tests and gives each test a folder of its own.
 * Reading and writing use binary streams for text as well, so line endings stay as they are.
 * Fixtures are found from the source folder set at build time, not from the current folder.
 */
#include "support/files.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace kavro::test {

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    write_text_file(path,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

Bytes read_fixture(std::string_view name) {
    return read_file(std::filesystem::path(KAVRO_SOURCE_DIR) / "tests" / "fixtures" / name);
}

std::filesystem::path fresh_folder(std::string_view purpose) {
#if defined(_WIN32)
    const int process = ::_getpid();
#else
    const int process = static_cast<int>(::getpid());
#endif
    std::string leaf = "kavro-" + std::string(purpose) + "-" + std::to_string(process);
    // Outside a running test there is no test info, and the name ends with the process number.
    if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info())
        leaf += std::string("-") + test->test_suite_name() + "." + test->name();
    // Parameterised tests have slashes in their names.
    for (char& c : leaf)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / leaf;
    // Process numbers are reused, so a folder left by an earlier run may have the same name.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kavro::test
