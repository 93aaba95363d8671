/*
 * Looks for a module's types in DWARF first and in CodeView second, inside one guard that turns a
 * reader's failure into a message and an empty result.
 */
#include "front/module_debug_info.h"

#include "bytes/failure.h"
#include "debuginfo/codeview_reader.h"
#include "debuginfo/dwarf_reader.h"
#include "front/messages.h"

namespace kavro {

std::optional<debuginfo::DebugModule> read_module_debug_info(
    const debuginfo::DebugSections& sections, const std::string& module_name,
    TextSink& standard_error) {
    std::optional<debuginfo::DebugModule> model;
    bool in_pdb = false;
    const std::optional<Failure> failure = failure_of_run([&] {
        model = debuginfo::read_dwarf(sections);
        if (model) return;
        // Asked before CodeView is read: when the types are in a PDB that reader is skipped, and
        // the result stays empty.
        in_pdb = debuginfo::types_in_pdb(sections);
        if (!in_pdb) model = debuginfo::read_codeview(sections);
    });
    if (failure) {
        standard_error.append(unreadable_debug_info_message(module_name));
        return std::nullopt;
    }
    if (in_pdb) standard_error.append(types_in_pdb_message(module_name));
    return model;
}

}  // namespace kavro
