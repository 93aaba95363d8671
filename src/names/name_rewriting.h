#pragma once
// The one path of every symbol and logical name into the output: a name-change
// table first, then the undecorator (when the caller asks for it and /U- does not
// forbid it), else an unchanged copy.
#include <cstdint>

#include "names/name_change_table.h"
#include "names/undecorator.h"
#include "omf/counted_name.h"
#include "omf/output_stream.h"

namespace kavro {

enum class Undecorate { No, Yes };

// Names of local records and local COMDATs go through the name-change tables but
// are never undecorated.
inline Undecorate undecorate_unless(bool local) { return local ? Undecorate::No : Undecorate::Yes; }

// Writes the rewritten counted name at the output cursor and moves the cursor
// past it. Returns the undecorator's import-name result (0 or 1) when it ran,
// else 0. Every matching entry of the table counts the name.
std::uint8_t rewrite_name(OutputStream& out, CountedName input, NameChangeTable& table,
                          const UndecoratorSettings& undecorator, Undecorate undecorate);

}  // namespace kavro
