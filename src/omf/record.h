#pragma once
// The frame of an OMF record: type byte, 16-bit length counting the bytes after it
// (contents and checksum), contents, checksum byte.
#include <cstddef>
#include <cstdint>
#include <span>

#include "omf/counted_name.h"
#include "omf/failure.h"
#include "omf/index_field.h"
#include "omf/record_type.h"

namespace kavro {

// The whole input module, never written. Records lie back to back from the first
// byte to the last.
struct InputImage {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // Set by the owner of a mapped input file: called as the record loop passes on,
    // it may give back the pages behind `position` (from `released` on, which it
    // moves), since they come back from the file when an earlier name is read again.
    void (*release_behind)(const InputImage& image, std::size_t& released,
                           std::size_t position) = nullptr;
};

struct Record {
    std::size_t start = 0;  // offset of the type byte in the input image
    // The type it is converted as: a local record (LEXTDEF, LPUBDEF, LCOMDEF,
    // LLNAMES) has its public type here and `local` set; the input keeps its own.
    std::uint8_t type = 0;
    bool local = false;
    std::uint16_t length = 0;

    std::size_t contents_start() const { return start + 3; }
    // The checksum byte; a record of length 0 has neither contents nor checksum.
    std::size_t contents_end() const { return length == 0 ? start + 3 : start + 2 + length; }
    std::size_t next() const { return start + 3 + length; }
    std::size_t total_size() const { return std::size_t{3} + length; }
};

// Reads the header of the record at `start`, checking that the header and all of
// the record's bytes lie inside the image.
Record read_record(const InputImage& image, std::size_t start);

// Bounds-checked reader over one record's contents (or any byte range). A read
// past the end raises the invalid-input failure.
class RecordReader {
public:
    // The position never passes the end: the constructor refuses a range that ends
    // before it starts, and every read checks its bytes before it moves on.
    RecordReader(const std::uint8_t* base, std::size_t position, std::size_t end)
        : base_(base), position_(position), end_(end) {
        if (position > end) fail_invalid_input();
    }
    RecordReader(const InputImage& image, const Record& record)
        : RecordReader(image.data, record.contents_start(), record.contents_end()) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    // A 2- or 4-byte little-endian field, zero-extended.
    std::uint32_t offset(unsigned width);
    // An index field read plainly.
    IndexField index();
    CountedName name();
    // `count` bytes at the read position, which then moves past them.
    const std::uint8_t* bytes(std::size_t count);
    std::uint8_t peek() const;

    bool at_end() const { return position_ >= end_; }
    std::size_t position() const { return position_; }
    std::size_t end() const { return end_; }
    std::size_t remaining() const { return end_ - position_; }
    void skip(std::size_t count) { bytes(count); }

private:
    void need(std::size_t count) const;

    const std::uint8_t* base_;
    std::size_t position_;
    std::size_t end_;
};

inline std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
// A 2- or 4-byte little-endian field at `p`, zero-extended.
inline std::uint32_t load_offset(const std::uint8_t* p, unsigned width) {
    return width == 2 ? load_u16(p) : load_u32(p);
}
inline void store_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The field readers are inline: converters call them for every byte they read.
inline void RecordReader::need(std::size_t count) const {
    if (end_ - position_ < count) fail_invalid_input();
}

inline std::uint8_t RecordReader::u8() {
    need(1);
    return base_[position_++];
}

inline std::uint16_t RecordReader::u16() {
    need(2);
    const std::uint16_t value = load_u16(base_ + position_);
    position_ += 2;
    return value;
}

inline std::uint32_t RecordReader::u32() {
    need(4);
    const std::uint32_t value = load_u32(base_ + position_);
    position_ += 4;
    return value;
}

inline std::uint8_t RecordReader::peek() const {
    need(1);
    return base_[position_];
}

inline std::uint32_t RecordReader::offset(unsigned width) {
    return load_offset(bytes(width == 2 ? 2 : 4), width);
}

inline IndexField RecordReader::index() {
    need(index_width_of(peek()));
    const IndexField field = load_index(base_ + position_);
    position_ += field.width;
    return field;
}

inline const std::uint8_t* RecordReader::bytes(std::size_t count) {
    need(count);
    const std::uint8_t* p = base_ + position_;
    position_ += count;
    return p;
}

}  // namespace kavro
