#pragma once
// Whole files read and written in binary, never translated: for the tests that
// run the executable on files, write option files, or convert the assembled
// fixtures.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/omf_builder.h"

namespace kavro::test {

// Empty when the file cannot be read.
Bytes read_file(const std::filesystem::path& path);
std::string read_text_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_text_file(const std::filesystem::path& path, std::string_view text);

// A module of tests/fixtures, assembled from the .asm file of the same name.
Bytes read_fixture(std::string_view name);

// A new empty folder in the system's temporary folder, named for `purpose`, the
// process and the running test, so that tests running at the same time never
// share one. The caller removes it.
std::filesystem::path fresh_folder(std::string_view purpose);
// The names of the files in `folder`, sorted.
std::vector<std::string> file_names(const std::filesystem::path& folder);

}  // namespace kavro::test
