#include "delphi/linker_limits.h"

#include <cstdio>

#include "omf/counted_name.h"

namespace kavro {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_upper(text[i]) != upper[i]) return false;
    return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view upper) {
    // The size test comes first because the subtraction would wrap for a shorter text; MY_TEXT
    // against _TEXT compares from position 7 - 5 = 2.
    return text.size() >= upper.size() &&
           equals_ignoring_case(text.substr(text.size() - upper.size()), upper);
}

// Debug information: the linker may drop it, and nothing is lost for the program.
bool is_debug_segment_name(std::string_view name) { return name.starts_with("$$"); }

void append_count_line(std::string& text, const std::string& module, const char* what,
                       std::uint32_t count, std::uint32_t limit) {
    if (count <= limit) return;
    char line[128];
    std::snprintf(line, sizeof line, " has %u %s; the Delphi linker takes at most %u.\n",
                  unsigned{count}, what, unsigned{limit});
    text += "KAVRO: ";
    text += module;
    text += line;
}

}  // namespace

bool is_code_segment_name(std::string_view name) {
    return equals_ignoring_case(name, "CODE") || equals_ignoring_case(name, "CSEG") ||
           ends_with_ignoring_case(name, "_TEXT");
}

bool is_linked_segment_name(std::string_view name) {
    return is_code_segment_name(name) || equals_ignoring_case(name, "CONST") ||
           ends_with_ignoring_case(name, "_DATA") || equals_ignoring_case(name, "DATA") ||
           equals_ignoring_case(name, "DSEG") || ends_with_ignoring_case(name, "_BSS");
}

std::string linker_limit_messages(const ModuleOutline& outline, std::string_view module_name) {
    std::string text;
    // A module of a set is named; one converted alone is "the module".
    const std::string module = module_name.empty()
                                   ? std::string("The module")
                                   : quoted_in_message(module_name);
    for (const SegmentOutline& segment : outline.segments) {
        if (!segment.name || !segment.holds_bytes) continue;
        const std::string_view name = *segment.name;
        if (is_linked_segment_name(name) || is_debug_segment_name(name)) continue;
        text += "KAVRO: The Delphi linker ignores segment \"";
        text += printed_part(name);
        text += "\"";
        if (!module_name.empty()) text += " of " + module;
        // Thread-local variables are no data that another segment name could carry.
        if (equals_ignoring_case(name, ".TLS"))
            text += ": thread-local variables of C code cannot be linked into a Delphi program; "
                    "declare them threadvar in Pascal.\n";
        else
            text += ": rename it with /CL (for example to _TEXT, _DATA or _BSS).\n";
    }
    append_count_line(text, module, "segments", static_cast<std::uint32_t>(outline.segments.size()),
                      kDelphiMaxSegments);
    append_count_line(text, module, "externals", outline.externals, kDelphiMaxExternals);
    append_count_line(text, module, "LNAMES names", outline.lnames_names, kDelphiMaxLnames);
    return text;
}

}  // namespace kavro
