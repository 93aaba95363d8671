/*
 * Cuts linker directive text into tokens at white space outside quotes and turns the export and
 * default library options into Directive values, passing over the rest. DirectiveReader holds just
 * the unread remainder, so each next call resumes where the last one stopped, and take_until does
 * the cutting at both levels: tokens, then the parts of an export. Names handed out are views into
 * the caller's text, which must outlive them.
 */
#include "coff/directives.h"

#include "bytes/failure.h"

namespace kavro::coff {

namespace {

// A zero byte separates too, so zero padding after the last directive gives empty tokens, which
// next skips, instead of sticking to an argument.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The next piece of `text` up to a separator outside quotes; `text` moves past it
// and the separator.
std::string_view take_until(std::string_view& text, bool (*is_separator)(char)) {
    bool quoted = false;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        // Quotes stay in the piece, and an unclosed one makes the piece run to the end of the
        // text.
        if (text[end] == '"') quoted = !quoted;
        else if (!quoted && is_separator(text[end])) break;
    }
    const std::string_view piece = text.substr(0, end);
    // Without a separator, end equals the size, and removing one more would go past the view.
    text.remove_prefix(end < text.size() ? end + 1 : end);
    return piece;
}

std::string_view unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::uint16_t ordinal_of(std::string_view digits) {
    if (digits.empty()) fail_invalid_input();
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') fail_invalid_input();
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after each digit, so value peaks at 65535 * 10 + 9 = 655359 and cannot wrap.
        if (value > 0xFFFF) fail_invalid_input();
    }
    return static_cast<std::uint16_t>(value);
}

// name[=internal][,@ordinal][,NONAME][,DATA][,PRIVATE]
Export read_export(std::string_view argument) {
    Export entry;
    // For "foo=_bar,@5,DATA" this leaves "@5,DATA" in argument; the next cut takes "foo" and
    // leaves "_bar" in names, or nothing when there is no "=".
    std::string_view names = take_until(argument, [](char c) { return c == ','; });
    entry.name = unquoted(take_until(names, [](char c) { return c == '='; }));
    entry.internal = unquoted(names);
    while (!argument.empty()) {
        const std::string_view attribute = take_until(argument, [](char c) { return c == ','; });
        if (!attribute.empty() && attribute[0] == '@') {
            entry.has_ordinal = true;
            entry.ordinal = ordinal_of(attribute.substr(1));
        }
    }
    return entry;
}

}  // namespace

DirectiveReader::DirectiveReader(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);  // a byte-order mark
}

bool DirectiveReader::next(Directive& directive) {
    while (!text_.empty()) {
        const std::string_view token = take_until(text_, is_space);
        if (token.size() < 2 || (token[0] != '/' && token[0] != '-')) continue;
        const std::size_t colon = token.find(':');
        if (colon == std::string_view::npos) continue;
        // Only the first colon splits: "/EXPORT:a:b" has it at 7, giving option "EXPORT" and
        // argument "a:b".
        const std::string_view option = token.substr(1, colon - 1);
        const std::string_view argument = token.substr(colon + 1);
        if (equal_ignoring_case(option, "export")) {
            directive = Directive{true, read_export(argument), {}};
            return true;
        }
        if (equal_ignoring_case(option, "defaultlib")) {
            directive = Directive{false, {}, unquoted(argument)};
            return true;
        }
    }
    return false;
}

}  // namespace kavro::coff
