#pragma once
// Segment and data records built from their fields, as the data converters read
// and write them.
#include <cstdint>

#include "support/omf_builder.h"

namespace kavro::test {

// Segment index 0x4000 + entry: the data of a placed communal.
inline std::uint16_t pseudo(std::uint16_t entry) {
    return static_cast<std::uint16_t>(0x4000 + entry);
}

inline Bytes segdef16(std::uint8_t attributes, std::uint16_t length) {
    return record(0x98, cat({byte(attributes), u16(length), index(1), index(2), index(1)}));
}

inline Bytes ledata16(std::uint16_t segment, std::uint16_t offset, const Bytes& data) {
    return record(0xA0, cat({index(segment), u16(offset), data}));
}
inline Bytes ledata32(std::uint16_t segment, std::uint32_t offset, const Bytes& data) {
    return record(0xA1, cat({index(segment), u32(offset), data}));
}
inline Bytes lidata16(std::uint16_t segment, std::uint16_t offset, const Bytes& blocks) {
    return record(0xA2, cat({index(segment), u16(offset), blocks}));
}
inline Bytes lidata32(std::uint16_t segment, std::uint32_t offset, const Bytes& blocks) {
    return record(0xA3, cat({index(segment), u32(offset), blocks}));
}

// Input blocks with 2-byte (16) or 4-byte (32) repeat counts.
inline Bytes leaf16(std::uint16_t repeat, const Bytes& content) {
    return cat({u16(repeat), u16(0), byte(static_cast<std::uint8_t>(content.size())), content});
}
inline Bytes leaf32(std::uint32_t repeat, const Bytes& content) {
    return cat({u32(repeat), u16(0), byte(static_cast<std::uint8_t>(content.size())), content});
}
inline Bytes nest16(std::uint16_t repeat, std::uint16_t count) {
    return cat({u16(repeat), u16(count)});
}
inline Bytes nest32(std::uint32_t repeat, std::uint16_t count) {
    return cat({u32(repeat), u16(count)});
}

// A 32-bit FIXUPP with no subrecords; only its type matters to the data before it.
inline Bytes fixupp32() { return record(0x9D, {}); }

// The gap-fill record as the conversion writes it.
inline Bytes gap_fill(std::uint16_t segment, std::uint32_t start, std::uint32_t length) {
    return record(0xA3, cat({index(segment), u32(start), u32(length), u16(1), u32(1), u16(0),
                             byte(1), byte(0)}));
}

}  // namespace kavro::test
