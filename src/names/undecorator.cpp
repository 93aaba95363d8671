#include "names/undecorator.h"

#include <cstring>
#include <string_view>

namespace kavro {

namespace {

constexpr std::string_view kImportPrefix = "__imp_";

bool is_decoration_start(char c) { return c == '_' || c == '@' || c == '?'; }

// Names that are too complex to cut: C++ names such as ??0bar@@QAE@XZ, or names
// that carry several type or scope markers.
bool is_decorated(std::string_view name) {
    if (name.size() <= 2) return false;
    if (name.starts_with("??")) return true;
    // Byte-wide counts (a name has at most 255 characters) let the compiler count
    // many characters at a time.
    std::uint8_t dollars = 0;
    std::uint8_t questions = 0;
    std::uint8_t ats = 0;
    for (char c : name) {
        dollars = static_cast<std::uint8_t>(dollars + (c == '$'));
        questions = static_cast<std::uint8_t>(questions + (c == '?'));
        ats = static_cast<std::uint8_t>(ats + (c == '@'));
    }
    if (name.starts_with("W?")) return dollars >= 2;
    return (questions >= 1 && ats >= 4) || (dollars >= 1 && ats >= 2) || dollars >= 2;
}

// The characters a linker-visible Pascal identifier cannot hold, each replaced
// by a letter.
char mapped(char c) {
    switch (c) {
        case '$': return 's';
        case '(': return 'L';
        case ')': return 'R';
        case ':': return 'c';
        case '?': return 'q';
        case '@': return 'a';
        case '[': return 'S';
        case ']': return 'D';
        default: return c;
    }
}

// A simple function or variable name: the leading _, @ or ? and everything from
// the first @ or $ after it go (_foo@12 and ?foo@@YAXXZ both give foo); without
// such a marker only a leading _ or a trailing _ is dropped, as the flags allow.
std::string_view cut_simple_name(std::string_view name, bool keep_leading, bool keep_end) {
    if (name.size() > 2 && is_decoration_start(name[0])) {
        // The marker search starts after the second character: _@x keeps its @.
        for (std::size_t j = 2; j < name.size(); ++j)
            if (name[j] == '@' || name[j] == '$') return name.substr(1, j - 1);
        if (name[0] == '_' && !keep_leading) return name.substr(1);
        return name;
    }
    if (!name.empty() && name.back() == '_' && !keep_end) return name.substr(0, name.size() - 1);
    return name;
}

}  // namespace

std::uint32_t KAVRO_UNDECORATOR_CALL builtin_undecorate_name(const unsigned char* input_name,
                                                             unsigned char* output_name,
                                                             std::uint32_t keep_leading,
                                                             std::uint32_t keep_end) {
    std::string_view name(reinterpret_cast<const char*>(input_name + 1), input_name[0]);

    // __imp__foo@4 is the import pointer of _foo@4; __imp_foo is no such name,
    // since a decorated name never begins with a letter.
    std::uint32_t import_name = 0;
    if (name.size() >= 8 && name.starts_with(kImportPrefix) &&
        (is_decoration_start(name[6]) || name.substr(6).starts_with("W?"))) {
        name.remove_prefix(kImportPrefix.size());
        import_name = 1;
    }

    bool map_characters = false;
    if (is_decorated(name)) {
        map_characters = true;
    } else {
        if (name.starts_with("W?")) name.remove_prefix(1);
        name = cut_simple_name(name, keep_leading != 0, keep_end != 0);
    }

    // The output is never longer than the input; memmove keeps this right even
    // when a caller passes the same buffer twice.
    const std::size_t length = name.size();
    std::memmove(output_name + 1, name.data(), length);
    if (map_characters)
        for (std::size_t i = 1; i <= length; ++i)
            output_name[i] = static_cast<unsigned char>(mapped(static_cast<char>(output_name[i])));
    output_name[0] = static_cast<unsigned char>(length);
    return import_name;
}

}  // namespace kavro
