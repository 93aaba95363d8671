#include "conversion/symbol_notes.h"

namespace kavro {

namespace {

std::string written_name(OutputStream& out, std::size_t position) {
    const std::uint8_t length = out.byte_at(position);
    const std::uint8_t* chars = out.written(position + 1, length);
    return std::string(reinterpret_cast<const char*>(chars), length);
}

void keep(ConversionState& state, SymbolKind kind, CountedName input, std::size_t output_position,
          ModuleSymbol symbol) {
    symbol.kind = kind;
    symbol.input_name = std::string(input.view());
    symbol.output_name = written_name(state.output, output_position);
    state.symbols.push_back(std::move(symbol));
}

}  // namespace

void note_public(ConversionState& state, CountedName input, std::size_t output_position,
                 std::uint16_t segment) {
    if (!state.keep_symbols) return;
    ModuleSymbol symbol;
    symbol.segment = segment;
    keep(state, SymbolKind::Public, input, output_position, symbol);
}

void note_external(ConversionState& state, CountedName input, std::size_t output_position,
                   bool import_removed) {
    if (!state.keep_symbols) return;
    ModuleSymbol symbol;
    symbol.import = import_removed;
    keep(state, SymbolKind::External, input, output_position, symbol);
}

void note_printed_communal(ConversionState& state, CountedName input, std::size_t output_position,
                           bool import_removed, std::uint32_t size) {
    if (!state.keep_symbols) return;
    ModuleSymbol symbol;
    symbol.import = import_removed;
    symbol.size = size;
    keep(state, SymbolKind::PrintedCommunal, input, output_position, symbol);
}

}  // namespace kavro
