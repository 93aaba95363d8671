#include "front/options.h"

#include <cstring>

#include "front/file_access.h"
#include "front/option_number.h"
#include "names/plugin_loader.h"
#include "bytes/failure.h"
#include "pascal/pascal_names.h"

namespace kavro {

namespace {

enum class OptionKind {
    ChangeNamesOnly,
    NoDllimport,
    KeepNonOffset32,
    NoUndecorate,
    KeepLeading,
    KeepEnd,
    ChangeLname,
    ChangeExternal,
    ChangePublic,
    PluginUndecorator,
    AbsoluteSymbol,
    OptionFile,
    PascalUnit,
    Module,
    Library,
};

struct ParsedOption {
    OptionKind kind = OptionKind::ChangeNamesOnly;
    std::uint16_t wanted_occurrence = 0;
    std::uint32_t value = 0;
    std::string name;      // old name, /SE name, library or option file name
    std::string new_name;
};

ParsedOption of_kind(OptionKind kind) {
    ParsedOption option;
    option.kind = kind;
    return option;
}

constexpr std::size_t kMaxNewName = 255;

// The token as a C string: what is left of it after zero bytes were written in.
std::string shown(const std::string& token) { return std::string(token.c_str()); }

// /CL, /CE and /CP: [n]old=new. The bracketed number is ended by writing a zero
// byte over "]", and the old name by one over "="; a token that fails after that
// point is shown only up to there, which is how the invalid-option message names it.
std::optional<ParsedOption> parse_change(std::string& token, OptionKind kind) {
    ParsedOption option = of_kind(kind);
    std::size_t name_start = 3;
    if (token.size() > 3 && token[3] == '[') {
        const std::size_t close = token.find(']', 4);
        if (close == std::string::npos) return std::nullopt;
        token[close] = '\0';
        option.wanted_occurrence =
            static_cast<std::uint16_t>(read_option_number(token.c_str() + 4) & 0xFFFF);
        name_start = close + 1;
    }
    const std::size_t equals = token.find('=', name_start);
    if (equals == std::string::npos) return std::nullopt;
    if (token.size() - equals - 1 > kMaxNewName) return std::nullopt;
    token[equals] = '\0';
    option.name = token.substr(name_start, equals - name_start);
    option.new_name = token.substr(equals + 1);
    return option;
}

std::optional<ParsedOption> parse_absolute(std::string& token) {
    const std::size_t equals = token.find('=', 3);
    if (equals == std::string::npos) return std::nullopt;
    token[equals] = '\0';
    ParsedOption option = of_kind(OptionKind::AbsoluteSymbol);
    option.name = token.substr(3, equals - 3);
    option.value = read_option_number(token.c_str() + equals + 1);
    return option;
}

std::optional<ParsedOption> exactly(const std::string& token, const char* text, OptionKind kind) {
    if (token != text) return std::nullopt;
    return of_kind(kind);
}

// Syntax alone: no file is opened, no library loaded, no table filled.
std::optional<ParsedOption> parse_token(std::string& token) {
    if (token.size() < 2 || token[0] != '/') return std::nullopt;
    switch (token[1]) {
        case 'C':
            if (token.size() < 3) return std::nullopt;
            switch (token[2]) {
                case '+': return exactly(token, "/C+", OptionKind::ChangeNamesOnly);
                case 'L': return parse_change(token, OptionKind::ChangeLname);
                case 'E': return parse_change(token, OptionKind::ChangeExternal);
                case 'P': return parse_change(token, OptionKind::ChangePublic);
                default: return std::nullopt;
            }
        case 'D': return exactly(token, "/D-", OptionKind::NoDllimport);
        case 'F': return exactly(token, "/F+", OptionKind::KeepNonOffset32);
        case 'U':
            if (token.size() >= 3 && token[2] == 'U') {
                ParsedOption option = of_kind(OptionKind::PluginUndecorator);
                option.name = token.substr(3);
                return option;
            }
            if (token == "/U-") return of_kind(OptionKind::NoUndecorate);
            if (token == "/U_*") return of_kind(OptionKind::KeepLeading);
            if (token == "/U*_") return of_kind(OptionKind::KeepEnd);
            return std::nullopt;
        case 'S':
            if (token.size() < 3 || token[2] != 'E') return std::nullopt;
            return parse_absolute(token);
        case 'O': {
            if (token.size() < 3) return std::nullopt;
            ParsedOption option = of_kind(OptionKind::OptionFile);
            option.name = token.substr(2);
            return option;
        }
        case 'P': {
            // A Pascal source file, whose base name is the unit's name, so it must be
            // one. The ".pas" also keeps an absolute output path beginning with /P
            // (/Projects/out.obj) from reading as this option.
            ParsedOption option = of_kind(OptionKind::PascalUnit);
            option.name = token.substr(2);
            if (!is_pascal_file_name(option.name) || !is_unit_name(unit_name_of(option.name)))
                return std::nullopt;
            return option;
        }
        case 'M':
        case 'L': {
            // A further module or archive, and an archive to search: a file name.
            if (token.size() < 3) return std::nullopt;
            ParsedOption option = of_kind(token[1] == 'M' ? OptionKind::Module : OptionKind::Library);
            option.name = token.substr(2);
            return option;
        }
        default: return std::nullopt;
    }
}

// An option file's tokens: maximal runs of bytes 0x21 to 0x7F; every other byte
// separates them. There is no quoting and no comment.
std::vector<std::string> split_option_file(const std::string& contents) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const auto is_token_byte = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7F;
    };
    while (i < contents.size()) {
        while (i < contents.size() && !is_token_byte(contents[i])) ++i;
        const std::size_t start = i;
        while (i < contents.size() && is_token_byte(contents[i])) ++i;
        if (i > start) tokens.push_back(contents.substr(start, i - start));
    }
    return tokens;
}

// One parse of the command line's tokens with every option file they name.
struct Parse {
    Options& options;
    // Option files opened so far, nesting and repetition together: a file that
    // names the next one twice, many levels deep, would otherwise be read a number
    // of times that doubles with every level.
    std::size_t files_opened = 0;
};

std::optional<std::string> parse_tokens(const std::vector<std::string>& tokens, Parse& parse,
                                        int depth);

std::optional<std::string> read_option_file(const std::string& token, const std::string& name,
                                            Parse& parse, int depth) {
    // `depth` is the nesting of the tokens holding this /O; the command line is 0.
    if (depth + 1 > kOptionFileDepthLimit) fail_invalid_input();
    if (parse.files_opened == kOptionFilesPerRun) fail_invalid_input();
    ++parse.files_opened;
    const std::optional<InputFile> file = read_input_file(name, InputMapping::Never);
    if (!file) return shown(token);
    const std::string contents(reinterpret_cast<const char*>(file->data.get()), file->size);
    return parse_tokens(split_option_file(contents), parse, depth + 1);
}

std::optional<std::string> apply(const ParsedOption& option, const std::string& token,
                                 Parse& parse, int depth) {
    Options& options = parse.options;
    switch (option.kind) {
        case OptionKind::ChangeNamesOnly: options.change_names_only = true; break;
        case OptionKind::NoDllimport: options.no_dllimport = true; break;
        case OptionKind::KeepNonOffset32: options.keep_non_offset32 = true; break;
        case OptionKind::NoUndecorate: options.undecorating.disabled = true; break;
        case OptionKind::KeepLeading: options.undecorating.keep_leading = true; break;
        case OptionKind::KeepEnd: options.undecorating.keep_end = true; break;
        case OptionKind::ChangeLname:
        case OptionKind::ChangeExternal:
        case OptionKind::ChangePublic: {
            NameChangeTable& table = option.kind == OptionKind::ChangeLname ? options.lname_changes
                                     : option.kind == OptionKind::ChangeExternal
                                         ? options.external_changes
                                         : options.public_changes;
            table.add(NameChangeEntry{0, option.wanted_occurrence, option.name, option.new_name});
            break;
        }
        case OptionKind::AbsoluteSymbol:
            if (options.absolute_symbols.size() >= kAbsoluteSymbols) fail_invalid_input();
            options.absolute_symbols.push_back(AbsoluteSymbol{option.name, option.value});
            break;
        case OptionKind::PluginUndecorator:
            if (!option.name.empty()) {
                if (UndecorateNameFunction loaded = load_plugin_undecorator(option.name)) {
                    options.undecorating.function = loaded;
                    options.undecorating.plugin = true;
                }
            }
            break;
        case OptionKind::OptionFile: return read_option_file(token, option.name, parse, depth);
        case OptionKind::PascalUnit: options.pascal_unit = option.name; break;
        case OptionKind::Module: options.modules.push_back(option.name); break;
        case OptionKind::Library: options.libraries.push_back(option.name); break;
    }
    return std::nullopt;
}

std::optional<std::string> parse_tokens(const std::vector<std::string>& tokens, Parse& parse,
                                        int depth) {
    for (const std::string& original : tokens) {
        std::string token = original;
        const std::optional<ParsedOption> option = parse_token(token);
        if (!option) return shown(token);
        if (auto offending = apply(*option, token, parse, depth)) return offending;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parse_options(const std::vector<std::string>& tokens,
                                         Options& options) {
    Parse parse{options};
    return parse_tokens(tokens, parse, 0);
}

bool is_well_formed_option(const std::string& token) {
    std::string copy = token;
    return parse_token(copy).has_value();
}

}  // namespace kavro
