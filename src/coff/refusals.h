#pragma once
// Messages for COFF objects that are well formed but hold what a Delphi program
// cannot link: each says why, in one line, so that a user can tell a limit of the
// Delphi linker from a fault of the object (which stays invalid input).
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::coff {

inline constexpr const char kCompiledResourceMessage[] =
    "KAVRO: The input is a compiled resource; link the .res file with {$R} instead.\n";

// A carried section that asks for more alignment than a 256-byte page.
std::string alignment_message(std::string_view section, std::uint32_t bytes);

// A relocation of a type that OMF cannot state, at `offset` in a carried section;
// a section-relative or section-index relocation in code reads thread-local variables.
std::string relocation_message(std::string_view section, std::uint16_t type, std::uint32_t offset,
                               bool in_code);

// A member of an import library, of either form; `dll` as the member names it,
// or empty where it does not.
std::string import_member_message(std::string_view dll);

// The name of an i386 relocation type as the PE format names it, or "type 0x…".
std::string relocation_type_name(std::uint16_t type);

}  // namespace kavro::coff
