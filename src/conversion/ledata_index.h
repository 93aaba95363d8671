#pragma once
// Every LEDATA record written so far, per data stream (a real segment, or a placed
// communal), so that data going back in its stream can be written over the one
// earlier record that holds its offsets. A stream's records are written at its
// running measure, which only grows, so each list is in ascending offset order and
// is searched by halving.
//
// An entry is only the record's output offset, 4 bytes; its data offset and length
// are read back from the record itself. The lists grow by doubling, so appending
// allocates only now and then, never per record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/placement_table.h"
#include "omf/output_stream.h"

namespace kavro {

inline constexpr std::size_t kRealSegmentStreams = 256;

// Data stream of a real segment (index below 256) and of a placed communal.
inline std::size_t segment_stream(std::uint16_t segment) { return segment; }
inline std::size_t placement_stream(std::uint16_t entry) { return kRealSegmentStreams + entry; }

struct EarlierData {
    std::size_t record_start = 0;  // the earlier LEDATA record's type byte
    std::size_t position = 0;      // output offset of its byte for the offset looked up
};

class LedataIndex {
public:
    // Registers a converted LEDATA record (type 0xA1) of `stream` written at the
    // output offset `record_start`, at an offset above every earlier one of the
    // stream. An output beyond 4 GiB exceeds the index's capacity: invalid input.
    void add(std::size_t stream, std::size_t record_start);

    // The earlier LEDATA record of `stream` whose data holds all of the offsets
    // `offset` to `offset + length - 1` (for `length` 0: whose data holds `offset`).
    // None is invalid input.
    EarlierData find(const OutputStream& out, std::size_t stream, std::uint32_t offset,
                     std::uint32_t length) const;

private:
    std::array<std::vector<std::uint32_t>, kRealSegmentStreams + kPlacementEntries> streams_;
};

}  // namespace kavro
