#include "conversion/ledata_index.h"

#include <algorithm>
#include <limits>

#include "omf/data_record.h"
#include "bytes/failure.h"

namespace kavro {

void LedataIndex::add(std::size_t stream, std::size_t record_start) {
    if (record_start > std::numeric_limits<std::uint32_t>::max()) fail_invalid_input();
    if (stream >= kStreams) fail_invalid_input();
    if (streams_.size() <= stream) streams_.resize(stream + 1);
    streams_[stream].push_back(static_cast<std::uint32_t>(record_start));
}

EarlierData LedataIndex::find(const OutputStream& out, std::size_t stream, std::uint32_t offset,
                              std::uint32_t length) const {
    if (stream >= streams_.size()) fail_invalid_input();  // no record in that stream yet
    const std::vector<std::uint32_t>& records = streams_[stream];
    // The last record that starts at or below the offset is the only one that can hold it.
    const auto after = std::upper_bound(
        records.begin(), records.end(), offset, [&out](std::uint32_t wanted, std::uint32_t start) {
            return wanted < read_written_data_record(out, start).offset;
        });
    if (after == records.begin()) fail_invalid_input();
    const std::size_t record_start = *(after - 1);
    const WrittenDataRecord earlier = read_written_data_record(out, record_start);
    // Below the record's offset (only in a stream whose offsets wrapped) the difference
    // wraps to a value no record length reaches.
    const std::uint64_t first = offset - earlier.offset;
    if (first >= earlier.data_length || first + length > earlier.data_length) fail_invalid_input();
    return EarlierData{record_start, earlier.data_start + static_cast<std::size_t>(first)};
}

}  // namespace kavro
