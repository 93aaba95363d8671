#pragma once
// The frame of an OMF record: type byte, 16-bit length counting the bytes after it
// (contents and checksum), contents, checksum byte.
#include <cstddef>
#include <cstdint>
#include <span>

#include "omf/counted_name.h"
#include "bytes/byte_reader.h"
#include "bytes/failure.h"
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

// Bounds-checked reader over one record's contents (or any byte range), with the
// OMF fields on top of the plain ones. A read past the end raises the
// invalid-input failure.
class RecordReader : public ByteReader {
public:
    using ByteReader::ByteReader;
    RecordReader(const InputImage& image, const Record& record)
        : ByteReader(image.data, record.contents_start(), record.contents_end()) {}

    // An index field read plainly.
    IndexField index();
    CountedName name();
};

inline IndexField RecordReader::index() {
    need(index_width_of(peek()));
    const IndexField field = load_index(base_ + position_);
    position_ += field.width;
    return field;
}

}  // namespace kavro
