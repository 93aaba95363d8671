/*
 * Answers which archive member a linker would pick for a symbol name, and whether it is an object
 * to convert or a DLL import. find() looks the name up in index_, filled from the archive's symbol
 * index at construction or, where there is none, by one pass over the members at the first lookup.
 * kind_of() then classifies the member once, storing an import's details in imports_. Finding the
 * DLL of a long-form import goes back through the same index, so classification can itself trigger
 * that pass.
 */
#include "library_set/library.h"

#include "archive/short_import.h"
#include "coff/coff_object.h"
#include "coff/import_member.h"
#include "coff/object_kind.h"
#include "library_set/module_names.h"

namespace kavro {

namespace {

constexpr std::string_view kPointerPrefix = "__imp_";

// Copies the strings, so the result does not depend on the parsed import. Every type other than
// code counts as data.
GivenImport given_of(const archive::Import& import) {
    return GivenImport{std::string(import.symbol), std::string(import.dll),
                       std::string(import.export_name), import.ordinal, import.by_ordinal,
                       import.type != archive::ImportType::code};
}

// Empty both for a member that is not COFF and for one that is not read as an import member;
// kind_of() takes either for an object.
std::optional<coff::ImportMember> long_import_of(const archive::Member& member) {
    const coff::ObjectKind kind = coff::detect_object_kind(member.data, member.size);
    if (kind == coff::ObjectKind::not_coff) return std::nullopt;
    const coff::CoffObject object(member.data, member.size, kind == coff::ObjectKind::coff_bigobj);
    return coff::read_import_member(object);
}

}  // namespace

Library::Library(const LibrarySource& source)
    : source_(source), archive_(archive::read_archive(source.data, source.size)) {
    kinds_.assign(archive_.members.size(), MemberKind::unread);
    if (!archive_.has_index) return;
    index_.reserve(archive_.symbols.size());
    for (const archive::IndexedSymbol& symbol : archive_.symbols) {
        // Rejecting a bad member number here lets later lookups subscript archive_.members and
        // kinds_ without a check.
        if (symbol.member >= archive_.members.size()) fail_invalid_input();
        index_.emplace(symbol.name, symbol.member);  // the first member of a name wins
    }
}

SetSource Library::member_source(std::uint32_t member) const {
    const archive::Member& m = archive_.members[member];
    return SetSource{source_.name + "(" + m.name + ")", base_name_of(m.name), m.data, m.size};
}

// Only the first successful call for a member reads it. The reference into kinds_ stays valid
// through the nested DLL lookup because the vector is not resized after construction.
Library::MemberKind Library::kind_of(std::uint32_t member) {
    MemberKind& kind = kinds_[member];
    if (kind != MemberKind::unread) return kind;
    const archive::Member& m = archive_.members[member];
    // A library for several processors: only 32-bit x86 members can join.
    if (coff::for_other_processor(m.data, m.size)) return kind = MemberKind::bookkeeping;
    if (const std::optional<archive::Import> short_import = archive::read_short_import(m.data, m.size)) {
        imports_[member] = given_of(*short_import);
        return kind = MemberKind::import;
    }
    const std::optional<coff::ImportMember> long_import = long_import_of(m);
    if (!long_import) return kind = MemberKind::object;
    if (long_import->role != coff::ImportMemberRole::export_entry)
        return kind = MemberKind::bookkeeping;
    // A data import with the pointer symbol __imp_counter is stored as counter, by cutting the
    // six-character prefix; a code import keeps its code symbol.
    const std::string_view symbol = long_import->data()
                                        ? long_import->pointer_symbol.substr(kPointerPrefix.size())
                                        : long_import->code_symbol;
    const std::string dll = dll_of_descriptor(long_import->referenced);
    // An export whose DLL cannot be found cannot be bound, by a linker either.
    if (dll.empty()) return kind = MemberKind::bookkeeping;
    imports_[member] = GivenImport{std::string(symbol), dll, std::string(long_import->export_name),
                                   long_import->ordinal, long_import->by_ordinal,
                                   long_import->data()};
    return kind = MemberKind::import;
}

// The descriptor member of the export's DLL holds its name, or names the symbol of
// the member (GNU's tail) that does.
std::string Library::dll_of_descriptor(std::string_view head_symbol) {
    const auto known = dll_of_head_.find(head_symbol);
    if (known != dll_of_head_.end()) return known->second;
    std::string dll = read_dll_of_descriptor(head_symbol);
    // An empty result is remembered too, so a DLL that cannot be found is searched for once per
    // descriptor.
    dll_of_head_.emplace(head_symbol, dll);
    return dll;
}

// Takes at most two steps: the member defining head_symbol, then, if that one holds no DLL name,
// the member defining the symbol it refers to. An empty string means no name was found, and
// kind_of() then files the export under bookkeeping.
std::string Library::read_dll_of_descriptor(std::string_view head_symbol) {
    const std::optional<std::uint32_t> descriptor = member_defining(head_symbol);
    if (!descriptor) return {};
    const std::optional<coff::ImportMember> head = long_import_of(archive_.members[*descriptor]);
    if (!head) return {};
    if (!head->dll.empty()) return std::string(head->dll);
    const std::optional<std::uint32_t> tail = member_defining(head->referenced);
    if (!tail) return {};
    const std::optional<coff::ImportMember> name = long_import_of(archive_.members[*tail]);
    return name ? std::string(name->dll) : std::string();
}

std::optional<std::uint32_t> Library::member_defining(std::string_view name) {
    if (!archive_.has_index && !indexed_every_member_) index_every_member();
    const auto found = index_.find(name);
    if (found == index_.end()) return std::nullopt;
    return found->second;
}

// Without an index every member is read once for the names it defines.
void Library::index_every_member() {
    indexed_every_member_ = true;
    const auto add = [&](std::string_view name, std::uint32_t member) {
        if (!name.empty()) index_.emplace(name, member);
    };
    // Members are visited in archive order and emplace keeps the first entry, so if members 2 and
    // 5 both define foo, foo leads to 2.
    for (std::uint32_t member = 0; member < archive_.members.size(); ++member) {
        const archive::Member& m = archive_.members[member];
        if (coff::for_other_processor(m.data, m.size)) continue;
        if (const auto short_import = archive::read_short_import(m.data, m.size)) {
            add(short_import->symbol, member);
            // A short import foo is entered as foo and __imp_foo. The second string is built here
            // while index_ holds only views, so it lives in a deque, whose emplace_back does not
            // move existing elements as a growing vector would.
            add(owned_names_.emplace_back(std::string(kPointerPrefix) + std::string(short_import->symbol)),
                member);
            continue;
        }
        if (const std::optional<coff::ImportMember> long_import = long_import_of(m)) {
            add(long_import->code_symbol, member);
            add(long_import->pointer_symbol, member);
            add(long_import->defined, member);
            continue;
        }
        const SetModule module = prepare_module(member_source(member));
        const ModuleNames names = read_module_names(module.image);
        // The names must outlive the translated image.
        for (const DefinedName& defined : names.publics) add(owned_names_.emplace_back(defined.name), member);
        for (const ComdatCopy& comdat : names.comdats) add(owned_names_.emplace_back(comdat.name), member);
    }
}

LibraryAnswer Library::find(std::string_view name) {
    const std::optional<std::uint32_t> member = member_defining(name);
    if (!member) return {};
    switch (kind_of(*member)) {
        case MemberKind::object: return LibraryAnswer{LibraryAnswer::Kind::object, *member, {}};
        case MemberKind::import: {
            // kind_of() has filled this entry, so at() finds it. For a data import counter, asking
            // for counter gives no answer and asking for __imp_counter gives the import.
            const GivenImport& import = imports_.at(*member);
            // A data import answers only to its pointer cell's name.
            if (import.data && !name.starts_with(kPointerPrefix)) return {};
            return LibraryAnswer{LibraryAnswer::Kind::import, *member, import};
        }
        default: return {};
    }
}

}  // namespace kavro
