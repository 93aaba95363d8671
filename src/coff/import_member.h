#pragma once
// The members of an import library that are COFF objects holding nothing but
// import tables: the long form that GNU dlltool writes for each export (a jump
// stub in `.text`, the pointer cell in `.idata$5`, the lookup entry in `.idata$4`,
// the hint and name in `.idata$6`, a reference to the DLL's descriptor from
// `.idata$7`), the descriptor member of a DLL (`.idata$2`), and the members that
// end its tables (null thunks, the null descriptor, the DLL's name). Such a member
// is not a module to convert: what it says joins the import table of its library.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "coff/coff_object.h"

namespace kavro::coff {

enum class ImportMemberRole {
    export_entry,  // one export of the DLL
    descriptor,    // the DLL's import descriptor (`.idata$2`), the head of its tables
    terminator,    // the end of the tables: null entries, and in GNU's tail the DLL's name
};

struct ImportMember {
    ImportMemberRole role = ImportMemberRole::export_entry;
    // The DLL's name where the member itself holds it: GNU's tail member (in its
    // `.idata$7`) and the descriptor member of Microsoft's and LLVM's librarians
    // (in its `.idata$6`). Empty otherwise: an export member only refers to the
    // descriptor, and GNU's descriptor refers to the tail.
    std::string_view dll;
    // The public others refer to this member by: the descriptor's head symbol
    // ("__head_lib32_libkernel32_a"), the tail's name symbol
    // ("__lib32_libkernel32_a_iname"); the first public of other terminators.
    std::string_view defined;
    // The external through which this member reaches the DLL's name: for an export
    // the descriptor's head symbol (from `.idata$7`), for a descriptor that does
    // not hold the name itself the tail's name symbol (from `.idata$2`).
    std::string_view referenced;

    // Of an export: the stub's public ("_Sleep@4"), empty for data, which has no
    // stub; the pointer cell's public ("__imp__Sleep@4"), which always begins with
    // "__imp_" (a cell without such a public is no export).
    std::string_view code_symbol;
    std::string_view pointer_symbol;
    // The export's name in the DLL ("Sleep"), empty when it is imported by
    // ordinal; the ordinal, or the hint beside a name.
    std::string_view export_name;
    std::uint16_t ordinal = 0;
    bool by_ordinal = false;

    bool data() const { return code_symbol.empty(); }
};

// What `object` says as a member of an import library, or nothing when it is an
// ordinary object: one whose sections with contents are all `.idata$` sections,
// besides at most one `.text` of up to 8 bytes (the jump stub), is an import
// member. An import member whose tables do not hold together (a lookup entry
// whose relocation leads nowhere, a name that runs past its section) raises the
// invalid-input failure.
std::optional<ImportMember> read_import_member(const CoffObject& object);

// The same over a member's bytes: nothing unless they are a 32-bit x86 COFF
// object in the ordinary layout; a malformed object is invalid input.
std::optional<ImportMember> read_import_member(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::coff
