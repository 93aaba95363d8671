#pragma once
// Free Pascal in Delphi mode, for the tests that prove a written unit is valid
// Pascal. The compiler is `fpc` on the PATH, or the command in the environment
// variable KAVRO_FPC (a program and its options, separated by blanks), such as an
// unpacked i386 compiler: "/opt/fpc386/ppc386 -n -Fu/opt/fpc386/units/i386-linux/rtl".
#include <optional>
#include <string>
#include <vector>

namespace kavro::test {

struct PascalCompilation {
    int status = -1;
    std::string messages;  // what the compiler printed
};

// The compiler's command, or nothing when there is none.
std::optional<std::vector<std::string>> free_pascal_command();

// Compiles `text` as the unit `<unit_name>.pas` in a folder of its own, with
// warnings as errors; for a compiler of another target than i386 without the
// record size checks (see without_size_checks). Only for a found compiler.
PascalCompilation compile_pascal_unit(const std::string& unit_name, const std::string& text);

// Whether the compiler writes code for i386, the target Delphi links for: only
// there do a unit's record size checks hold, and its conventions count.
bool free_pascal_targets_i386();

// The unit's text for a compiler of another target: the record size checks,
// which state the sizes on i386, left out.
std::string without_size_checks(const std::string& text);

// Compiles and links the program `<folder>/<program>.pas` with the units and
// objects beside it, with the options of compile_pascal_unit. Only for a found
// compiler.
PascalCompilation compile_pascal_program(const std::string& folder, const std::string& program);

// What a test prints when it skips for want of a compiler.
inline constexpr const char kNoFreePascal[] =
    "Free Pascal (fpc) not found: install Debian's fp-compiler, or name a compiler in KAVRO_FPC";

}  // namespace kavro::test
