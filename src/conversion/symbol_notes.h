#pragma once
// Every public and external name is noted here once it has been written to the
// output: two symbols that now share a name are told at once, and the Pascal unit
// (/P) takes its declarations from what is kept.
#include <cstddef>
#include <cstdint>

#include "conversion/conversion_state.h"
#include "omf/counted_name.h"

namespace kavro {

// Keeps a symbol for the Pascal unit: where its names lie, not the names.
inline void keep_symbol(ConversionState& state, ModuleSymbol symbol, CountedName input,
                        std::size_t output_position) {
    symbol.input_offset = static_cast<std::uint32_t>(input.at - state.input.data);
    symbol.output_position = static_cast<std::uint32_t>(output_position);
    state.symbols.list.push_back(symbol);
}

// `input` is the name as the module spells it; `output_position` is where the
// rewritten counted name lies in the output.
inline void note_public(ConversionState& state, CountedName input, std::size_t output_position,
                        std::uint16_t segment) {
    state.names.add_public(input, state.output, output_position, state.standard_error);
    if (state.keep_symbols)
        keep_symbol(state, ModuleSymbol{0, 0, 0, segment, SymbolKind::Public, false}, input,
                    output_position);
}

inline void note_external(ConversionState& state, CountedName input, std::size_t output_position,
                          bool import_removed) {
    state.names.add_external(input, state.output, output_position, import_removed,
                             state.standard_error);
    if (state.keep_symbols)
        keep_symbol(state, ModuleSymbol{0, 0, 0, 0, SymbolKind::External, import_removed}, input,
                    output_position);
}

// A communal that stays an external, declared on the Pascal side as `size` bytes.
inline void note_printed_communal(ConversionState& state, CountedName input,
                                  std::size_t output_position, bool import_removed,
                                  std::uint32_t size) {
    state.names.add_external(input, state.output, output_position, import_removed,
                             state.standard_error);
    if (state.keep_symbols)
        keep_symbol(state,
                    ModuleSymbol{0, 0, size, 0, SymbolKind::PrintedCommunal, import_removed},
                    input, output_position);
}

}  // namespace kavro
