#pragma once
// The linker directives of a .drectve section that a Delphi unit can use: exports
// and default libraries. Every other directive (/MERGE, /INCLUDE, -aligncomm and
// the like) is for a linker for Windows and is left out.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavro::coff {

struct Export {
    std::string_view name;      // exported name
    std::string_view internal;  // the symbol, when "name=internal" names one; else empty
    bool has_ordinal = false;
    std::uint16_t ordinal = 0;
};

struct Directives {
    std::vector<Export> exports;
    std::vector<std::string_view> libraries;
};

// Adds the directives of one .drectve section's text. Options begin with "/" or
// "-" (GCC writes "-export:"), in any case; arguments may be quoted.
void read_directives(std::string_view text, Directives& directives);

}  // namespace kavro::coff
