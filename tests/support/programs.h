#pragma once
// Programs the tests run when they are installed (compilers, llvm's tools), found
// on the PATH at test time.
#include <optional>
#include <string>

namespace kavro::test {

// The path of `program` on the PATH, or nothing when it is not there.
std::optional<std::string> find_on_path(const std::string& program);

}  // namespace kavro::test
