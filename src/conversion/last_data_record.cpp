/*
 * Builds the value that describes the data record just written, with one function per kind of
 * record. Each starts from a default LastDataRecord, so earlier state carries over only through
 * the previous argument of enumerated. written_in_place and comdat_data build on enumerated and
 * iterated_data and then set one flag.
 */
#include "conversion/last_data_record.h"

namespace kavro {

namespace {

// An end before the start gives 0 instead of a huge wrapped length.
std::size_t length_between(std::size_t start, std::size_t end) {
    return end < start ? 0 : end - start;
}

}  // namespace

LastDataRecord LastDataRecord::enumerated(const std::optional<LastDataRecord>& previous,
                                          std::size_t record_start, std::size_t data_start,
                                          std::uint32_t length, DataStream stream,
                                          std::uint32_t offset) {
    LastDataRecord last;
    last.record_start = record_start;
    last.data_start = data_start;
    last.data_length = length;
    // For example, 0x400 bytes at offset 0x100 set continuation_offset to 0x500; a record of the
    // same stream at 0x500 can then reach back 0x400 bytes, and one at 0x501 none.
    if (previous && previous->continuable && previous->stream == stream &&
        previous->continuation_offset == offset) {
        last.reachable_before = previous->data_length;
        last.reachable_end = previous->data_start + previous->data_length;
    }
    last.continuable = true;
    last.stream = stream;
    last.continuation_offset = offset + length;
    return last;
}

LastDataRecord LastDataRecord::written_in_place(std::size_t host_record_start,
                                                std::size_t position, std::uint32_t length,
                                                DataStream stream, std::uint32_t offset) {
    // Passing no previous record keeps the reach back at zero, yet the next LEDATA may still
    // continue this data at offset + length.
    LastDataRecord last = enumerated(std::nullopt, host_record_start, position, length, stream,
                                     offset);
    last.takes_fixups = false;
    return last;
}

LastDataRecord LastDataRecord::iterated_data(std::size_t record_start, std::size_t data_start,
                                             std::size_t data_end) {
    // continuable stays false, so an LEDATA that follows gets no bytes to reach back into.
    LastDataRecord last;
    last.record_start = record_start;
    last.data_start = data_start;
    last.data_length = length_between(data_start, data_end);
    last.iterated = true;
    return last;
}

LastDataRecord LastDataRecord::comdat_data(std::size_t record_start, std::size_t data_start,
                                           std::size_t data_end, bool iterated) {
    LastDataRecord last = iterated_data(record_start, data_start, data_end);
    last.iterated = iterated;
    return last;
}

}  // namespace kavro
