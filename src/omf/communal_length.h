#pragma once
// The size fields of a COMDEF entry, which the conversion and the pass over a
// set's symbols both read.
#include <cstdint>

#include "omf/record.h"
#include "omf/record_fields.h"

namespace kavro {

// A communal length: a single byte up to 0x80 (and any byte other than the three
// prefixes), or 0x81, 0x84, 0x88 followed by a 16-, 24- or 32-bit value.
inline std::uint32_t read_communal_length(RecordReader& reader) {
    const std::uint8_t first = reader.u8();
    switch (first) {
        case 0x81:
            return reader.u16();
        case 0x84: {
            const std::uint32_t low = reader.u16();
            return low | (std::uint32_t{reader.u8()} << 16);
        }
        case 0x88:
            return reader.u32();
        default:
            return first;
    }
}

// A FAR communal gives the number of elements, then the element size; its size in
// bytes is their product, which must fit 32 bits.
inline std::uint32_t read_far_communal_size(RecordReader& reader) {
    const std::uint64_t elements = read_communal_length(reader);
    const std::uint64_t size = elements * read_communal_length(reader);
    if (size > 0xFFFFFFFF) fail_invalid_input();
    return static_cast<std::uint32_t>(size);
}

// The size in bytes of a communal of `data_type`, whose size fields follow.
inline std::uint32_t read_communal_size(RecordReader& reader, std::uint8_t data_type) {
    return data_type == kFarCommunal ? read_far_communal_size(reader)
                                     : read_communal_length(reader);
}

}  // namespace kavro
