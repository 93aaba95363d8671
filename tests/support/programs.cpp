/*
 * Looks for regular files on disk, stops at the first match and reports absence as an empty
 * result.
 */
#include "support/programs.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kavro::test {

std::optional<std::string> find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
#if defined(_WIN32)
    const char separator = ';';
    const std::string file = program + ".exe";
#else
    const char separator = ':';
    const std::string& file = program;
#endif
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, separator)) {
        if (folder.empty()) continue;
        // Passed to is_regular_file so that a folder that can't be searched counts as a miss
        // instead of throwing.
        std::error_code error;
        const std::filesystem::path candidate = std::filesystem::path(folder) / file;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

std::filesystem::path mingw_libgcc() {
    std::error_code error;
    // With the error code, a missing folder gives a loop of no steps. Entries come in unspecified
    // order, so with several versions installed any may win.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/gcc/i686-w64-mingw32", error)) {
        const std::filesystem::path candidate = entry.path() / "libgcc.a";
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

}  // namespace kavro::test
