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
// warnings as errors. Only for a found compiler.
PascalCompilation compile_pascal_unit(const std::string& unit_name, const std::string& text);

// What a test prints when it skips for want of a compiler.
inline constexpr const char kNoFreePascal[] =
    "Free Pascal (fpc) not found: install Debian's fp-compiler, or name a compiler in KAVRO_FPC";

}  // namespace kavro::test
