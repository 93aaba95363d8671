#include "support/free_pascal.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/files.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {

namespace {

namespace fs = std::filesystem;

}  // namespace

std::optional<std::vector<std::string>> free_pascal_command() {
    if (const char* named = std::getenv("KAVRO_FPC"); named != nullptr && *named != '\0') {
        std::vector<std::string> command;
        std::stringstream words(named);
        std::string word;
        while (words >> word) command.push_back(word);
        if (command.empty()) return std::nullopt;
        // The compiler runs in a folder of its own: its name must hold from there.
        if (command[0].find('/') == std::string::npos) {
            const std::optional<std::string> found = find_on_path(command[0]);
            if (!found) return std::nullopt;
            command[0] = *found;
        } else {
            command[0] = fs::absolute(command[0]).string();
        }
        return command;
    }
    if (auto fpc = find_on_path("fpc")) return std::vector<std::string>{*fpc};
    return std::nullopt;
}

PascalCompilation compile_pascal_unit(const std::string& unit_name, const std::string& text) {
    PascalCompilation compilation;
    const std::optional<std::vector<std::string>> command = free_pascal_command();
    if (!command) return compilation;
    const fs::path folder = fresh_folder("pascal");
    write_text_file(folder / (unit_name + ".pas"), text);
    std::vector<std::string> arguments(command->begin() + 1, command->end());
    // Delphi mode, warnings as errors; the one warning left aside is for calling
    // conventions that a 64-bit compiler ignores (pascal), which a 32-bit one honours.
    for (const char* option : {"-Mdelphi", "-Sew", "-vm3195"}) arguments.emplace_back(option);
    arguments.push_back(unit_name + ".pas");
    const BinaryRun run = run_program(command->front(), arguments, folder.string());
    compilation.status = run.status;
    compilation.messages = run.standard_output + run.standard_error;
    std::error_code error;
    fs::remove_all(folder, error);
    return compilation;
}

}  // namespace kavro::test
