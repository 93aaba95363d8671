#include "conversion/symbol_notes.h"

#include <string>

namespace kavro {

// The names are copied: the symbols outlive the run's buffers.
void keep_symbol(ConversionState& state, ModuleSymbol symbol, CountedName input,
                 std::size_t output_position) {
    OutputStream& out = state.output;
    const std::uint8_t length = out.byte_at(output_position);
    symbol.input_name = std::string(input.view());
    symbol.output_name = std::string(
        reinterpret_cast<const char*>(out.written(output_position + 1, length)), length);
    state.symbols.push_back(std::move(symbol));
}

}  // namespace kavro
