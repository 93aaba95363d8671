#pragma once
// The fixup location: the 4 bytes at data start + data record offset of the last
// data record, which the FIXUPP record follows. They must lie wholly inside that
// record's data; a fixup before any data record has no location at all.
#include <cstddef>
#include <cstdint>

#include "data/last_data_record.h"
#include "omf/output_stream.h"

namespace kavro {

struct FixupLocation {
    bool known = false;
    std::size_t position = 0;  // output offset of the first of the 4 bytes
};

// A location that reaches outside the last data record's data is invalid input.
FixupLocation locate_fixup(const LastDataRecord& last_data, std::uint32_t data_offset);

// Adds to (wrapping modulo 2^32) or replaces the value at the location; without a
// location the fixup cannot be settled and the input is invalid.
void add_at_location(OutputStream& output, const FixupLocation& location, std::uint32_t value);
void store_at_location(OutputStream& output, const FixupLocation& location,
                       std::uint32_t value);

}  // namespace kavro
