#pragma once
// The imports an archive gives, as a linker matches them: each export of a DLL
// answers to its pointer cell's name ("__imp__Sleep@4") and, where it has a jump
// stub (a routine), to its own name ("_Sleep@4"). Short-form members are read
// here; members of GNU dlltool's long form are COFF objects, which the layer
// above reads and hands over through LongImportJoin, because this room does not
// read COFF. Every name is a view of the archive's bytes, which must outlive the
// table.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"

namespace kavro::archive {

inline constexpr std::string_view kImportPointerPrefix = "__imp_";

struct ImportEntry {
    // The name the code refers to, without the pointer prefix: "_Sleep@4", "__iob".
    std::string_view symbol;
    std::string_view dll;          // "KERNEL32.dll"
    std::string_view export_name;  // "Sleep"; empty when imported by ordinal
    std::uint16_t ordinal = 0;     // the ordinal, or the hint beside a name
    bool by_ordinal = false;
    // Data (and constants) have no jump stub: only the pointer cell's name reaches them.
    bool data = false;
    std::uint32_t member = 0;      // index into Archive::members

    std::string pointer_name() const { return std::string(kImportPointerPrefix) + std::string(symbol); }
};

class ImportTable {
public:
    // Adds an import unless an earlier one has its symbol: the first wins, as in a
    // linker's search.
    void add(const ImportEntry& entry);

    // The import that a reference to `name` reaches: "__imp_<symbol>" reaches any,
    // "<symbol>" one with a stub. Nothing when no import answers to the name.
    const ImportEntry* find(std::string_view name) const;

    const std::vector<ImportEntry>& entries() const { return entries_; }
    void reserve(std::size_t count);

private:
    std::vector<ImportEntry> entries_;
    std::unordered_map<std::string_view, std::uint32_t> by_symbol_;
};

// The imports of the archive's short-form members, in member order.
ImportTable read_short_imports(const Archive& archive);

// Joins the members of the long form into imports. An export member names only
// its DLL's descriptor (the head symbol); the descriptor holds the DLL's name or
// names the tail member's symbol that does. Feed every member in any order, then
// finish: exports whose DLL cannot be found are left out, as a linker could not
// bind them either.
class LongImportJoin {
public:
    // An export: `entry` without its DLL, and the head symbol it refers to.
    void add_export(const ImportEntry& entry, std::string_view head_symbol);
    // A descriptor: its head symbol, and the DLL's name or the symbol that holds it.
    void add_descriptor(std::string_view head_symbol, std::string_view dll,
                        std::string_view name_symbol);
    // A member that holds the DLL's name under `name_symbol`.
    void add_dll_name(std::string_view name_symbol, std::string_view dll);

    // Adds the exports, with their DLLs, to `table`, in the order they were given.
    void finish_into(ImportTable& table) const;

private:
    struct PendingExport {
        ImportEntry entry;
        std::string_view head_symbol;
    };
    struct Descriptor {
        std::string_view dll;
        std::string_view name_symbol;
    };
    std::vector<PendingExport> exports_;
    std::unordered_map<std::string_view, Descriptor> descriptors_;
    std::unordered_map<std::string_view, std::string_view> dll_names_;
};

}  // namespace kavro::archive
