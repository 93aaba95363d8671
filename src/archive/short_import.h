#pragma once
// The short import form that Microsoft's and LLVM's librarians write for each
// export of a DLL: a 20-byte header (signature 0, 0xFFFF, version 0, machine,
// time stamp, size of data, ordinal or hint, type and name type) and then the
// symbol's name and the DLL's name, each ended by a zero byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavro::archive {

enum class ImportType : std::uint8_t { code = 0, data = 1, constant = 2 };

// How the export name follows from the symbol's name.
enum class ImportNameType : std::uint8_t {
    ordinal = 0,     // by ordinal alone
    name = 1,        // the symbol's name as it is
    noprefix = 2,    // without a leading ?, @ or _
    undecorate = 3,  // without the leading ?, @ or _, and cut at the first @
    exportas = 4,    // a third name after the DLL's gives it
};

struct Import {
    std::string_view symbol;       // as code names it: "_MessageBoxA@16"
    std::string_view dll;          // "USER32.dll"
    std::string_view export_name;  // empty when imported by ordinal
    std::uint16_t ordinal = 0;     // the ordinal, or the hint where a name is given
    bool by_ordinal = false;
    ImportType type = ImportType::code;
    std::uint16_t machine = 0;
};

// The import `data` describes, or nothing when it is not of the short form. A
// member that has the short form's signature but is malformed raises the
// invalid-input failure.
std::optional<Import> read_short_import(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::archive
