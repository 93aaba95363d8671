/*
 * Prepares the settings' tables and finds absolute symbols by linear scan.
 */
#include "conversion/options.h"

namespace kavro {

Options::Options()
    : lname_changes(kLnameChanges),
      external_changes(kExternalChanges),
      public_changes(kPublicChanges) {
    absolute_symbols.reserve(kAbsoluteSymbols);
}

const AbsoluteSymbol* Options::find_absolute(std::string_view name) const {
    // The result points into the vector, so adding entries can invalidate it.
    for (const AbsoluteSymbol& symbol : absolute_symbols)
        if (symbol.name == name) return &symbol;
    return nullptr;
}

}  // namespace kavro
