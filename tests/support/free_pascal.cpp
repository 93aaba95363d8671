/*
 * Finds a Free Pascal compiler, runs it on a unit's text or on a program in a folder, and hands
 * back its status and messages. Both compile functions fetch the command first and return the
 * default result, status -1, when there is none; otherwise both go through compile_in, which sets
 * the options. A unit is written to a fresh folder, after its size checks are dropped if the
 * compiler's target is not i386.
 */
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

// An empty KAVRO_FPC counts as unset and leads to the search for fpc, but one that holds only
// blanks, or a bare name not on the PATH, gives nothing. Words are split at blanks and quotes have
// no meaning, so a path with a blank in it cannot be given.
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
            // Only the program's path is made absolute. Relative paths among its options stay as
            // written and are resolved by the compiler from the folder it runs in.
            command[0] = fs::absolute(command[0]).string();
        }
        return command;
    }
    if (auto fpc = find_on_path("fpc")) return std::vector<std::string>{*fpc};
    return std::nullopt;
}

namespace {

PascalCompilation compile_in(const std::vector<std::string>& command, const std::string& folder,
                             const std::string& file) {
    // The command must hold at least the program. Its own options go first, then the fixed ones,
    // then the file: "ppc386 -n" runs with -n -Mdelphi -Sew -vm3195 unit.pas.
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    // Delphi mode, warnings as errors; the one warning left aside is for calling
    // conventions that a 64-bit compiler ignores (pascal), which a 32-bit one honours.
    for (const char* option : {"-Mdelphi", "-Sew", "-vm3195"}) arguments.emplace_back(option);
    arguments.push_back(file);
    const BinaryRun run = run_program(command.front(), arguments, folder);
    PascalCompilation compilation;
    compilation.status = run.status;
    compilation.messages = run.standard_output + run.standard_error;
    return compilation;
}

}  // namespace

PascalCompilation compile_pascal_unit(const std::string& unit_name, const std::string& text) {
    const std::optional<std::vector<std::string>> command = free_pascal_command();
    if (!command) return {};
    const fs::path folder = fresh_folder("pascal");
    // A unit's record size checks hold for i386, the target Delphi links for.
    write_text_file(folder / (unit_name + ".pas"),
                    free_pascal_targets_i386() ? text : without_size_checks(text));
    PascalCompilation compilation = compile_in(*command, folder.string(), unit_name + ".pas");
    // With an error code, remove_all reports a failed removal there instead of throwing, so the
    // compilation's result still reaches the test.
    std::error_code error;
    fs::remove_all(folder, error);
    return compilation;
}

// The folder stays the caller's: nothing in it is removed, and the program's text is compiled as
// it stands.
PascalCompilation compile_pascal_program(const std::string& folder, const std::string& program) {
    const std::optional<std::vector<std::string>> command = free_pascal_command();
    if (!command) return {};
    return compile_in(*command, folder, program + ".pas");
}

bool free_pascal_targets_i386() {
    // Asked once per process and kept, so a later change of KAVRO_FPC does not alter the answer,
    // although free_pascal_command reads the variable anew at each call.
    static const bool i386 = [] {
        const std::optional<std::vector<std::string>> command = free_pascal_command();
        if (!command) return false;
        std::vector<std::string> arguments(command->begin() + 1, command->end());
        // -iTP makes the compiler print its target processor. The command's own options are passed
        // too, since they may choose the target.
        arguments.emplace_back("-iTP");
        const BinaryRun run =
            run_program(command->front(), arguments, fs::temp_directory_path().string());
        return run.status == 0 && run.standard_output.starts_with("i386");
    }();
    return i386;
}

std::string without_size_checks(const std::string& text) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The line keeps its newline, so the remaining text is unchanged, byte for byte, even when
        // the last line has none.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        // The whole line goes and the next ones stay, so a check has to open and close on a single
        // line.
        if (line.find("{$IF SizeOf(") == std::string_view::npos) kept += line;
        start = end;
    }
    return kept;
}

}  // namespace kavro::test
