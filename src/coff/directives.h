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

// One directive: an export, or a default library.
struct Directive {
    bool is_export = false;
    Export entry;
    std::string_view library;
};

// Reads the directives of one .drectve section's text one at a time, keeping no
// table of them: an object may hold millions. Options begin with "/" or "-" (GCC
// writes "-export:"), in any case; arguments may be quoted.
class DirectiveReader {
public:
    explicit DirectiveReader(std::string_view text);
    // The next export or default library; false at the end of the text.
    bool next(Directive& directive);

private:
    std::string_view text_;
};

// The text of the object's .drectve sections, in section order.
struct Directives {
    std::vector<std::string_view> texts;
};

}  // namespace kavro::coff
