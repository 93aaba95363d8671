#pragma once
// The head of an LEDATA or LIDATA record: a segment index, then the offset of its
// data in 2 (0xA0, 0xA2) or 4 bytes (0xA1, 0xA3). Read from input records and
// from records already written, and written the same way everywhere.
#include <cstddef>
#include <cstdint>

#include "omf/index_field.h"
#include "omf/output_stream.h"
#include "omf/record.h"
#include "omf/record_type.h"

namespace kavro {

struct DataRecordHead {
    IndexField segment;
    std::uint32_t offset = 0;
    unsigned offset_width = 0;  // also the width of an LIDATA's repeat counts
};

// Reads the head at the reader's position; the data follows it.
DataRecordHead read_data_record_head(RecordReader& reader, std::uint8_t type);

// Begins a data record of `type` with its head; returns the length field for
// close_record. An offset that does not fit a 2-byte offset field is invalid
// input: it is never truncated.
std::size_t begin_data_record(OutputStream& out, std::uint8_t type, std::uint16_t segment,
                              std::uint32_t offset);

// A whole data record: its head, then `count` bytes of data (enumerated bytes, or
// iterated blocks as they are). Returns the output offset of its first data byte.
std::size_t write_data_record(OutputStream& out, std::uint8_t type, std::uint16_t segment,
                              std::uint32_t offset, const std::uint8_t* data, std::size_t count);

// A data record already written at `record_start`: where its head fields and its
// data lie in the output.
struct WrittenDataRecord {
    std::uint32_t offset = 0;
    std::size_t data_start = 0;   // output offset of its first data byte
    std::size_t data_length = 0;  // bytes up to the checksum
};
WrittenDataRecord read_written_data_record(const OutputStream& out, std::size_t record_start);

}  // namespace kavro
