/*
 * Keeps imports in a vector, with a hash index from symbol to position, and fills it from two
 * sources. Short-form members are parsed straight into a table, while the pieces of the long form
 * wait in their own containers until finish_into joins them by symbol name. Both paths end in add,
 * so an import already in the table wins over a later one from either source.
 */
#include "archive/import_table.h"

#include <optional>

#include "archive/short_import.h"

namespace kavro::archive {

void ImportTable::reserve(std::size_t count) {
    entries_.reserve(count);
    by_symbol_.reserve(count);
}

void ImportTable::add(const ImportEntry& entry) {
    // The stored index is the position the entry is about to take, so entries_ may grow only when
    // the symbol was new; a duplicate leaves both containers unchanged.
    const auto [place, added] = by_symbol_.try_emplace(entry.symbol, static_cast<std::uint32_t>(entries_.size()));
    if (added) entries_.push_back(entry);
}

const ImportEntry* ImportTable::find(std::string_view name) const {
    const bool through_pointer = name.starts_with(kImportPointerPrefix);
    if (through_pointer) name.remove_prefix(kImportPointerPrefix.size());
    const auto found = by_symbol_.find(name);
    if (found == by_symbol_.end()) return nullptr;
    const ImportEntry& entry = entries_[found->second];
    // With "__iob" marked as data, "__imp___iob" finds the entry but plain "__iob" gives null.
    if (!through_pointer && entry.data) return nullptr;
    // The pointer goes into entries_, so a later add or reserve can leave it dangling.
    return &entry;
}

ImportTable read_short_imports(const Archive& archive) {
    ImportTable table;
    table.reserve(archive.members.size());
    for (std::uint32_t i = 0; i < archive.members.size(); ++i) {
        const Member& member = archive.members[i];
        const std::optional<Import> import = read_short_import(member.data, member.size);
        if (!import) continue;
        ImportEntry entry;
        entry.symbol = import->symbol;
        entry.dll = import->dll;
        entry.export_name = import->export_name;
        entry.ordinal = import->ordinal;
        entry.by_ordinal = import->by_ordinal;
        entry.data = import->type != ImportType::code;
        entry.member = i;
        table.add(entry);
    }
    return table;
}

void LongImportJoin::add_export(const ImportEntry& entry, std::string_view head_symbol) {
    exports_.push_back({entry, head_symbol});
}

void LongImportJoin::add_descriptor(std::string_view head_symbol, std::string_view dll,
                                    std::string_view name_symbol) {
    descriptors_.try_emplace(head_symbol, Descriptor{dll, name_symbol});
}

void LongImportJoin::add_dll_name(std::string_view name_symbol, std::string_view dll) {
    dll_names_.try_emplace(name_symbol, dll);
}

void LongImportJoin::finish_into(ImportTable& table) const {
    table.reserve(table.entries().size() + exports_.size());
    for (const PendingExport& pending : exports_) {
        const auto descriptor = descriptors_.find(pending.head_symbol);
        if (descriptor == descriptors_.end()) continue;
        std::string_view dll = descriptor->second.dll;
        // An empty name sends the search on to the symbol under which another member gave the
        // DLL's name.
        if (dll.empty()) {
            const auto name = dll_names_.find(descriptor->second.name_symbol);
            if (name == dll_names_.end()) continue;
            dll = name->second;
        }
        if (dll.empty()) continue;
        ImportEntry entry = pending.entry;
        entry.dll = dll;
        table.add(entry);
    }
}

}  // namespace kavro::archive
