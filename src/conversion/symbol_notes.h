#pragma once
// Every public and external name is noted here once it has been written to the
// output: for the Pascal unit, when one is asked for.
#include <cstddef>
#include <cstdint>

#include "conversion/conversion_state.h"
#include "omf/counted_name.h"

namespace kavro {

// `output_position` is where the rewritten counted name lies in the output.
void note_public(ConversionState& state, CountedName input, std::size_t output_position,
                 std::uint16_t segment);
void note_external(ConversionState& state, CountedName input, std::size_t output_position,
                   bool import_removed);
// A communal that stays an external, declared on the Pascal side as `size` bytes.
void note_printed_communal(ConversionState& state, CountedName input, std::size_t output_position,
                           bool import_removed, std::uint32_t size);

}  // namespace kavro
