#pragma once
// Programs and archives that some tests need (a compiler, a librarian, MinGW's
// runtime libraries), found at test time, so that a test can skip with a clear
// reason where one is missing.
#include <filesystem>
#include <optional>
#include <string>

namespace kavro::test {

// The program's path, or nothing when no folder of the PATH holds it.
std::optional<std::string> find_on_path(const std::string& program);

// Where Debian's mingw-w64-i686-dev installs MinGW's import and static archives.
inline const std::filesystem::path kMingwLib = "/usr/i686-w64-mingw32/lib";

// The first libgcc.a of the MinGW cross compiler, of whichever version and
// threading model is installed; empty when there is none.
std::filesystem::path mingw_libgcc();

}  // namespace kavro::test
