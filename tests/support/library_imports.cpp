/*
 * Collects an archive's imports in one table: the short form is read in one call, then each member
 * that reads as part of a long-form import goes to the join by its role. The join is finished into
 * the same table after the last member.
 */
#include "support/library_imports.h"

#include "coff/import_member.h"

namespace kavro::test {

archive::ImportTable library_imports(const archive::Archive& archive) {
    archive::ImportTable table = archive::read_short_imports(archive);
    archive::LongImportJoin join;
    for (std::uint32_t i = 0; i < archive.members.size(); ++i) {
        const archive::Member& member = archive.members[i];
        const auto part = coff::read_import_member(member.data, member.size);
        if (!part) continue;
        switch (part->role) {
            case coff::ImportMemberRole::export_entry: {
                // The prefix is cut off by length without a comparison; substr throws if the
                // symbol is shorter than that.
                const std::string_view symbol =
                    part->pointer_symbol.substr(archive::kImportPointerPrefix.size());
                join.add_export({symbol, {}, part->export_name, part->ordinal, part->by_ordinal,
                                 part->data(), i},
                                part->referenced);
                break;
            }
            case coff::ImportMemberRole::descriptor:
                join.add_descriptor(part->defined, part->dll, part->referenced);
                break;
            case coff::ImportMemberRole::terminator:
                // A terminator without a DLL name adds nothing to the join.
                if (!part->dll.empty()) join.add_dll_name(part->defined, part->dll);
                break;
        }
    }
    join.finish_into(table);
    return table;
}

}  // namespace kavro::test
