#pragma once
// One external of an EXTDEF or CEXTDEF record: its name written to the output and
// its external table entry filled.
#include "conversion/conversion_state.h"
#include "names/name_rewriting.h"
#include "omf/counted_name.h"

namespace kavro {

// Takes the next external index for `input_name`, writes the name through /CE
// and the undecorator at the output cursor, and records in the external table
// whether it named an import pointer and whether /SE declared it absolute.
void define_external(ConversionState& state, CountedName input_name, Undecorate undecorate);

}  // namespace kavro
