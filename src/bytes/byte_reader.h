#pragma once
// The one bounded reader of untrusted bytes, shared by every format the tool
// reads (OMF records, COFF objects, archives, debug information): a read past
// the end raises the invalid-input failure, so a format's reader reads like the
// format's field tables, without a bound check on each line.
#include <cstddef>
#include <cstdint>

#include "bytes/failure.h"
#include "bytes/little_endian.h"

namespace kavro {

class ByteReader {
public:
    // The position never passes the end: the constructor refuses a range that ends
    // before it starts, and every read checks its bytes before it moves on.
    ByteReader(const std::uint8_t* base, std::size_t position, std::size_t end)
        : base_(base), position_(position), end_(end) {
        if (position > end) fail_invalid_input();
    }

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    // A 2- or 4-byte little-endian field, zero-extended.
    std::uint32_t offset(unsigned width);
    // LEB128 numbers (DWARF); one that does not fit 64 bits is invalid input.
    std::uint64_t uleb128();
    std::int64_t sleb128();
    // `count` bytes at the read position, which then moves past them.
    const std::uint8_t* bytes(std::size_t count);
    std::uint8_t peek() const;
    void skip(std::size_t count) { bytes(count); }
    // Moves to `position`, which must lie inside the range.
    void seek(std::size_t position) {
        if (position > end_) fail_invalid_input();
        position_ = position;
    }

    bool at_end() const { return position_ >= end_; }
    std::size_t position() const { return position_; }
    std::size_t end() const { return end_; }
    std::size_t remaining() const { return end_ - position_; }
    const std::uint8_t* base() const { return base_; }

protected:
    void need(std::size_t count) const {
        if (end_ - position_ < count) fail_invalid_input();
    }

    const std::uint8_t* base_;
    std::size_t position_;
    std::size_t end_;
};

// The field readers are inline: converters call them for every byte they read.
inline std::uint8_t ByteReader::u8() {
    need(1);
    return base_[position_++];
}

inline std::uint16_t ByteReader::u16() {
    need(2);
    const std::uint16_t value = load_u16(base_ + position_);
    position_ += 2;
    return value;
}

inline std::uint32_t ByteReader::u32() {
    need(4);
    const std::uint32_t value = load_u32(base_ + position_);
    position_ += 4;
    return value;
}

inline std::uint64_t ByteReader::u64() {
    need(8);
    const std::uint64_t value = load_u64(base_ + position_);
    position_ += 8;
    return value;
}

inline std::uint8_t ByteReader::peek() const {
    need(1);
    return base_[position_];
}

inline std::uint32_t ByteReader::offset(unsigned width) {
    return load_offset(bytes(width == 2 ? 2 : 4), width);
}

inline const std::uint8_t* ByteReader::bytes(std::size_t count) {
    need(count);
    const std::uint8_t* p = base_ + position_;
    position_ += count;
    return p;
}

inline std::uint64_t ByteReader::uleb128() {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = u8();
        if (shift >= 64 || (shift == 63 && (byte & 0x7E) != 0)) fail_invalid_input();
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

inline std::int64_t ByteReader::sleb128() {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = u8();
        if (shift >= 64) fail_invalid_input();
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) {
            if (shift + 7 < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t{0} << (shift + 7);
            return static_cast<std::int64_t>(value);
        }
    }
}

}  // namespace kavro
