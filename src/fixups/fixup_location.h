#pragma once
// The fixup location: the 4 bytes at data start + data record offset of the last
// data record, which the FIXUPP record follows. They must lie wholly inside that
// record's data; a fixup before any data record has no location at all.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "conversion/last_data_record.h"
#include "bytes/failure.h"
#include "omf/output_stream.h"

namespace kavro {

// The data the fixups of one FIXUPP record relocate: the last data record's data
// in the output, or nothing before any data record.
struct FixupData {
    bool present = false;
    std::size_t start = 0;   // output offset of its first data byte
    std::size_t length = 0;  // data bytes
};

inline FixupData fixup_data(const std::optional<LastDataRecord>& last_data) {
    if (!last_data) return {};
    return {true, last_data->data_start, last_data->data_length};
}

struct FixupLocation {
    bool known = false;
    std::size_t position = 0;  // output offset of the first of the 4 bytes
};

// A location that reaches outside the data is invalid input.
inline FixupLocation locate_fixup(const FixupData& data, std::uint32_t data_offset) {
    if (!data.present) return {};
    if (data.length < 4 || data_offset > data.length - 4) fail_invalid_input();
    return {true, data.start + data_offset};
}

// Adds to (wrapping modulo 2^32) or replaces the value at the location; without a
// location the fixup cannot be settled and the input is invalid.
inline void add_at_location(OutputStream& output, const FixupLocation& location,
                            std::uint32_t value) {
    if (!location.known) fail_invalid_input();
    std::uint8_t* bytes = output.written(location.position, 4);
    store_u32(bytes, load_u32(bytes) + value);
}

inline void store_at_location(OutputStream& output, const FixupLocation& location,
                              std::uint32_t value) {
    if (!location.known) fail_invalid_input();
    store_u32(output.written(location.position, 4), value);
}

}  // namespace kavro
