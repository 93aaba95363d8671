#pragma once
// OMF index fields: 1 byte for 0 to 127, else 2 bytes, high byte first with bit 7 set.
#include <cstdint>

namespace kavro {

struct IndexField {
    std::uint16_t value = 0;
    std::uint8_t width = 0;  // bytes the field occupies in the input (1 or 2)
};

// Bytes of the index field whose first byte is `first`.
inline std::uint8_t index_width_of(std::uint8_t first) { return (first & 0x80) != 0 ? 2 : 1; }

// Decodes the index field at `p`, whose bytes (index_width_of(p[0]) of them) are there.
inline IndexField load_index(const std::uint8_t* p) {
    if ((p[0] & 0x80) == 0) return IndexField{p[0], 1};
    return IndexField{static_cast<std::uint16_t>(((p[0] & 0x7F) << 8) | p[1]), 2};
}

// Bytes the index writer takes for a value.
inline std::uint8_t index_width(std::uint16_t value) { return value <= 0x7F ? 1 : 2; }

// Writes an index field at `out`, which has room for 2 bytes; returns its width.
inline std::uint8_t store_index(std::uint8_t* out, std::uint16_t value) {
    if (value <= 0x7F) {
        out[0] = static_cast<std::uint8_t>(value);
        return 1;
    }
    out[0] = static_cast<std::uint8_t>((value >> 8) | 0x80);
    out[1] = static_cast<std::uint8_t>(value & 0xFF);
    return 2;
}

}  // namespace kavro
