#include "omf/data_record.h"

#include "bytes/failure.h"

namespace kavro {

DataRecordHead read_data_record_head(RecordReader& reader, std::uint8_t type) {
    DataRecordHead head;
    head.segment = reader.index();
    head.offset_width = offset_width_of(type);
    head.offset = reader.offset(head.offset_width);
    return head;
}

std::size_t begin_data_record(OutputStream& out, std::uint8_t type, std::uint16_t segment,
                              std::uint32_t offset) {
    const std::size_t length_field = out.begin_record(type);
    out.index(segment);
    if (offset_width_of(type) == 4) {
        out.u32(offset);
    } else {
        // Without this check 0x10000 would be stored as 0.
        if (offset > 0xFFFF) fail_invalid_input();
        out.u16(static_cast<std::uint16_t>(offset));
    }
    return length_field;
}

std::size_t write_data_record(OutputStream& out, std::uint8_t type, std::uint16_t segment,
                              std::uint32_t offset, const std::uint8_t* data, std::size_t count) {
    const std::size_t length_field = begin_data_record(out, type, segment, offset);
    const std::size_t data_start = out.cursor();
    out.bytes(data, count);
    out.close_record(length_field);
    return data_start;
}

WrittenDataRecord read_written_data_record(const OutputStream& out, std::size_t record_start) {
    const unsigned offset_width = offset_width_of(out.byte_at(record_start));
    // The type byte and the 2-byte length put the index at 3.
    const std::size_t offset_field = record_start + 3 + out.index_width_at(record_start + 3);
    const std::size_t data_start = offset_field + offset_width;
    // The length counts the checksum: a record at 100 with length 10 has its checksum at 112.
    const std::size_t checksum = record_start + 2 + out.u16_at(record_start + 1);
    WrittenDataRecord written;
    written.offset = offset_width == 4 ? out.u32_at(offset_field) : out.u16_at(offset_field);
    written.data_start = data_start;
    // A head reaching past the checksum gives 0, as the unsigned subtraction would wrap.
    written.data_length = checksum < data_start ? 0 : checksum - data_start;
    return written;
}

}  // namespace kavro
