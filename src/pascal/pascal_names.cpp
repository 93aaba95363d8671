/*
 * Decides which texts can stand as Pascal identifiers or unit names, and turns C names and file
 * paths into them. The word tests fold their input to lower case and search two lists, so a word
 * added to either list must be in lower case. Cleaning a name and escaping it are separate steps:
 * identifier_from can return a reserved word, and its result still has to pass through
 * escaped_identifier before it is written as a declaration. No state is kept between calls.
 */
#include "pascal/pascal_names.h"

#include <algorithm>
#include <iterator>

namespace kavro {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reserved by Delphi or by Free Pascal in Delphi mode: none of them can name a unit.
constexpr std::string_view kReservedWords[] = {
    "and",
    "array",
    "as",
    "asm",
    "begin",
    "case",
    "class",
    "const",
    "constructor",
    "destructor",
    "dispinterface",
    "div",
    "do",
    "downto",
    "else",
    "end",
    "except",
    "exports",
    "file",
    "finalization",
    "finally",
    "for",
    "function",
    "goto",
    "if",
    "implementation",
    "in",
    "inherited",
    "initialization",
    "inline",
    "interface",
    "is",
    "label",
    "library",
    "mod",
    "nil",
    "not",
    "object",
    "of",
    "or",
    "out",
    "packed",
    "procedure",
    "program",
    "property",
    "raise",
    "record",
    "repeat",
    "resourcestring",
    "set",
    "shl",
    "shr",
    "string",
    "then",
    "threadvar",
    "to",
    "try",
    "type",
    "unit",
    "until",
    "uses",
    "var",
    "while",
    "with",
    "xor",
};

// Directives and words with a meaning in some places: a routine named so is
// written escaped, which both compilers take for any identifier.
constexpr std::string_view kDirectiveWords[] = {
    "absolute",     "constref",      "dispose",     "exit",       "generic",      "new",
    "on",           "operator",      "reintroduce", "self",       "specialize",   "abstract",
    "alias",        "assembler",     "at",          "automated",  "cdecl",        "contains",
    "cppdecl",      "default",       "delayed",     "deprecated", "dispid",       "dynamic",
    "experimental", "export",        "external",    "far",        "final",        "forward",
    "helper",       "implements",    "index",       "interrupt",  "local",        "message",
    "name",         "near",          "nodefault",   "noreturn",   "nostackframe", "oldfpccall",
    "overload",     "override",      "package",     "pascal",     "platform",     "private",
    "protected",    "public",        "published",   "read",       "readonly",     "register",
    "reference",    "requires",      "resident",    "result",     "safecall",     "saveregisters",
    "sealed",       "softfloat",     "static",      "stdcall",    "stored",       "strict",
    "unaligned",    "unimplemented", "varargs",     "virtual",    "winapi",       "write",
    "writeonly",
};

// The array's length is deduced from the argument, so words can be added without keeping a count.
template <std::size_t N>
bool is_one_of(const std::string_view (&words)[N], std::string_view text) {
    const std::string key = folded(text);
    return std::find(std::begin(words), std::end(words), key) != std::end(words);
}

}  // namespace

bool is_identifier_text(std::string_view text) {
    if (text.empty() || !is_letter(text[0])) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return is_letter(c) || is_digit(c); });
}

bool is_reserved_word(std::string_view text) { return is_one_of(kReservedWords, text); }

bool needs_escape(std::string_view identifier) {
    return is_reserved_word(identifier) || is_one_of(kDirectiveWords, identifier);
}

std::string escaped_identifier(std::string_view identifier) {
    return needs_escape(identifier) ? "&" + std::string(identifier) : std::string(identifier);
}

// Works byte by byte, so a character of several bytes in UTF-8 becomes several underscores.
// "3d-point" leaves the loop as "3d_point" and ends as "_3d_point". Different C names can meet in
// one identifier, as "a-b" and "a.b" do, so a caller that needs unique names must check for that.
std::string identifier_from(std::string_view c_name) {
    std::string text;
    for (char c : c_name) text += is_letter(c) || is_digit(c) ? c : '_';
    if (text.empty()) return "anonymous";
    if (is_digit(text[0])) text.insert(0, 1, '_');
    return text;
}

std::string unit_name_of(std::string_view path) {
#if defined(_WIN32)
    // A Windows path can also end its folder with a backslash or a drive's colon: "C:unit1.pas"
    // gives "unit1".
    const std::size_t folder_end = path.find_last_of("/\\:");
#else
    const std::size_t folder_end = path.rfind('/');
#endif
    std::string_view base =
        folder_end == std::string_view::npos ? path : path.substr(folder_end + 1);
    // Cuts at the last dot alone, so "app.types.pas" gives "app.types".
    const std::size_t dot = base.rfind('.');
    if (dot != std::string_view::npos) base = base.substr(0, dot);
    return std::string(base);
}

bool is_pascal_file_name(std::string_view path) {
    // The length test must come first: for a shorter path size() - 4 would wrap.
    return path.size() >= 4 && folded(path.substr(path.size() - 4)) == ".pas";
}

bool is_unit_name(std::string_view name) {
    // Directives pass: "index" is accepted here although needs_escape is true for it.
    return is_identifier_text(name) && !is_reserved_word(name);
}

std::string folded(std::string_view identifier) {
    std::string key(identifier);
    for (char& c : key) c = lower(c);
    return key;
}

}  // namespace kavro
