#pragma once
// Programs that some tests need (a compiler, a librarian), found on the PATH at
// test time, so that a test can skip with a clear reason where one is missing.
#include <optional>
#include <string>

namespace kavro::test {

// The program's path, or nothing when no folder of the PATH holds it.
std::optional<std::string> find_on_path(const std::string& program);

}  // namespace kavro::test
