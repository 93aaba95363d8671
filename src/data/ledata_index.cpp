#include "data/ledata_index.h"

#include <algorithm>
#include <limits>

#include "omf/failure.h"

namespace kavro {

namespace {

// A converted LEDATA record: A1, length, segment index (1 or 2 bytes), 4-byte
// offset, data, checksum.
struct WrittenLedata {
    std::size_t data_start;
    std::uint32_t offset;
    std::uint32_t length;
};

WrittenLedata read_back(const OutputStream& out, std::size_t record_start) {
    const std::size_t index_width = out.index_width_at(record_start + 3);
    const std::size_t offset_field = record_start + 3 + index_width;
    const std::uint32_t record_length = out.u16_at(record_start + 1);
    return WrittenLedata{offset_field + 4, out.u32_at(offset_field),
                         record_length - static_cast<std::uint32_t>(index_width) - 5};
}

}  // namespace

void LedataIndex::add(std::size_t stream, std::size_t record_start) {
    if (record_start > std::numeric_limits<std::uint32_t>::max()) fail_invalid_input();
    streams_[stream].push_back(static_cast<std::uint32_t>(record_start));
}

EarlierData LedataIndex::find(const OutputStream& out, std::size_t stream, std::uint32_t offset,
                              std::uint32_t length) const {
    const std::vector<std::uint32_t>& records = streams_[stream];
    // The last record that starts at or below the offset is the only one that can hold it.
    const auto after = std::upper_bound(records.begin(), records.end(), offset,
                                        [&out](std::uint32_t wanted, std::uint32_t start) {
                                            return wanted < read_back(out, start).offset;
                                        });
    if (after == records.begin()) fail_invalid_input();
    const std::size_t record_start = *(after - 1);
    const WrittenLedata earlier = read_back(out, record_start);
    // Below the record's offset (only in a stream whose offsets wrapped) the difference
    // wraps to a value no record length reaches.
    const std::uint64_t first = offset - earlier.offset;
    if (first >= earlier.length || first + length > earlier.length) fail_invalid_input();
    return EarlierData{record_start, earlier.data_start + static_cast<std::size_t>(first)};
}

}  // namespace kavro
