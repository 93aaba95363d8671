#include "records/external_definition.h"

#include "conversion/symbol_notes.h"
#include "names/name_rewriting.h"

namespace kavro {

void define_external(ConversionState& state, CountedName input_name, Undecorate undecorate) {
    // /SE names the symbol as the module spells it, before renaming or undecoration.
    const AbsoluteSymbol* absolute = state.options.find_absolute(input_name.view());
    const std::uint32_t external_index = state.externals.next_index();
    const std::size_t output_position = state.output.cursor();
    // A local external of a local public that the set renamed takes its new name.
    const std::string* renamed =
        undecorate == Undecorate::No ? local_rename(state.plan, input_name) : nullptr;
    std::uint8_t import_result = 0;
    if (renamed != nullptr)
        state.output.name(*renamed);
    else
        import_result = rewrite_name(state.output, input_name, state.options.external_changes,
                                     state.options.undecorating, undecorate);
    note_external(state, input_name, output_position, import_result != 0);
    ExternalEntry& entry = state.externals[external_index];
    // DLL data is read through its cell, as the code has it.
    if (import_result != 0 && !state.plan.dll_data.contains(input_name.view()))
        entry.flags |= kImportFlag;
    if (absolute != nullptr) {
        entry.flags |= kAbsoluteFlag;
        entry.absolute_value = absolute->value;
    }
}

}  // namespace kavro
