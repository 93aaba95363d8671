#pragma once
// The most recent data record in the output. The FIXUPP record that follows it
// patches its bytes; gap handling and the import-reference rewriting look back at it.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kavro {

struct LastDataRecord {
    static constexpr std::size_t kNoRecord = std::numeric_limits<std::size_t>::max();

    bool present = false;
    std::size_t record_start = 0;   // output offset of its type byte
    std::size_t data_start = 0;     // output offset of its first data byte
    std::size_t data_end = 0;       // output offset just past its last data byte
    std::uint32_t data_length = 0;  // data bytes of the most recent LEDATA

    // The data bytes just before data_start that an import-pointer rewrite may reach
    // (a fixup at data offset 0 or 1): the tail of the previous data record, only when
    // that was an LEDATA of the same segment or placed communal whose data ends
    // exactly where this record's begins. previous_reachable is 0 otherwise.
    std::size_t previous_data_end = 0;
    std::uint32_t previous_reachable = 0;

    bool iterated_size_set = false;
    std::uint32_t iterated_size = 0;

    // Written by the LEDATA and LIDATA converters only. Each describes the last data
    // record only while record_start still equals its own record start: any other
    // data record written since (COMDAT data, say) has a record start of its own.

    // The most recent LEDATA (converted, copied or written in place): what its data
    // belongs to and the offset just past it, in the offsets its record carries
    // (segment offsets; for a copied record of a segment index of 256 or more, the
    // input's). Decides previous_reachable for the next LEDATA.
    std::size_t ledata_record_start = kNoRecord;
    std::uint16_t ledata_segment = 0;
    std::uint16_t ledata_placement = 0;  // placement entry, 0 for a real segment
    std::uint32_t ledata_end_offset = 0;

    // Set while the last data record is data written in place over an earlier LEDATA
    // record (data that goes back): its bytes have no record of their own, so no
    // fixup can be written for them.
    std::size_t in_place_record_start = kNoRecord;

    // The iterated record that set iterated_size: an LIDATA of one outermost block in
    // the real segment iterated_segment. Only that record may take a repeat extension.
    std::size_t iterated_record_start = kNoRecord;
    std::uint16_t iterated_segment = 0;
};

}  // namespace kavro
