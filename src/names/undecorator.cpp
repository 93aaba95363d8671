#include "names/undecorator.h"

#include <cstring>
#include <string_view>

namespace kavro {

namespace {

constexpr char kImportPrefix[] = "__imp_";
constexpr std::size_t kImportPrefixLength = sizeof kImportPrefix - 1;

// name.starts_with(prefix) in a few compares of its own: it runs several times for
// every name, and the library's, compiled out of line, costs more than the rest.
template <std::size_t N>
bool begins_with(std::string_view name, const char (&prefix)[N]) {
    return name.size() >= N - 1 && std::memcmp(name.data(), prefix, N - 1) == 0;
}

bool is_decoration_start(char c) { return c == '_' || c == '@' || c == '?'; }

// The type and scope markers of a name ($, ? and @), found in one pass: how many
// of each it holds, and where the first @ or $ from its third character on is (the
// name's size when there is none). Most characters are none of them.
struct Markers {
    unsigned dollars = 0;
    unsigned questions = 0;
    unsigned ats = 0;
    std::size_t first_cut = 0;
};

enum MarkerKind : std::uint8_t { kNoMarker, kDollar, kQuestion, kAt };

struct MarkerKinds {
    MarkerKind of[256] = {};
    constexpr MarkerKinds() {
        of[static_cast<unsigned char>('$')] = kDollar;
        of[static_cast<unsigned char>('?')] = kQuestion;
        of[static_cast<unsigned char>('@')] = kAt;
    }
};
constexpr MarkerKinds kMarkerKinds;

Markers find_markers(std::string_view name) {
    Markers markers;
    markers.first_cut = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const MarkerKind kind = kMarkerKinds.of[static_cast<unsigned char>(name[i])];
        if (kind == kNoMarker) continue;
        if (kind == kQuestion) {
            ++markers.questions;
            continue;
        }
        if (kind == kDollar)
            ++markers.dollars;
        else
            ++markers.ats;
        if (i >= 2 && markers.first_cut == name.size()) markers.first_cut = i;
    }
    return markers;
}

// Names that are too complex to cut: C++ names such as ??0bar@@QAE@XZ, or names
// that carry several type or scope markers.
bool is_decorated(std::string_view name, const Markers& markers) {
    if (name.size() <= 2) return false;
    if (begins_with(name, "??")) return true;
    if (begins_with(name, "W?")) return markers.dollars >= 2;
    return (markers.questions >= 1 && markers.ats >= 4) ||
           (markers.dollars >= 1 && markers.ats >= 2) || markers.dollars >= 2;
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
// The marker search starts after the second character: _@x keeps its @.
std::string_view cut_simple_name(std::string_view name, const Markers& markers, bool keep_leading,
                                 bool keep_end) {
    if (name.size() > 2 && is_decoration_start(name[0])) {
        if (markers.first_cut < name.size()) return name.substr(1, markers.first_cut - 1);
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
    if (name.size() >= 8 && begins_with(name, kImportPrefix) &&
        (is_decoration_start(name[6]) || begins_with(name.substr(6), "W?"))) {
        name.remove_prefix(kImportPrefixLength);
        import_name = 1;
    }

    const Markers markers = find_markers(name);
    bool map_characters = false;
    if (is_decorated(name, markers)) {
        map_characters = true;
    } else if (begins_with(name, "W?")) {
        name.remove_prefix(1);
        name = cut_simple_name(name, find_markers(name), keep_leading != 0, keep_end != 0);
    } else {
        name = cut_simple_name(name, markers, keep_leading != 0, keep_end != 0);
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
