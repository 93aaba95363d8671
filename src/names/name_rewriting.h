#pragma once
// The one path of every symbol and logical name into the output: a name-change
// table first, then the undecorator (when the caller asks for it and neither /U-
// nor the local-record flag forbids it), else an unchanged copy.
#include <cstdint>

#include "front/conversion_state.h"
#include "omf/counted_name.h"

namespace kavro {

enum class Undecorate { No, Yes };

// Writes the rewritten counted name at the output cursor and moves the cursor
// past it. Returns the undecorator's import-name result (0 or 1) when it ran,
// else 0. Every matching entry of the table counts the name.
std::uint8_t rewrite_name(ConversionState& state, CountedName input, NameChangeTable& table,
                          Undecorate undecorate);

}  // namespace kavro
