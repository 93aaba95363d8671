#pragma once
// The most recent data record in the output. The FIXUPP record that follows it
// patches its bytes; gap handling and the import-reference rewriting look back at it.
#include <cstddef>
#include <cstdint>

namespace kavro {

struct LastDataRecord {
    bool present = false;
    std::size_t record_start = 0;  // output offset of its type byte
    std::size_t data_start = 0;    // output offset of its first data byte
    std::size_t data_end = 0;      // output offset just past its last data byte
    std::uint32_t data_length = 0; // data bytes of the most recent LEDATA

    // The data bytes just before data_start that an import-pointer rewrite may reach
    // (a fixup at data offset 0 or 1): the tail of the previous data record, only when
    // that was an LEDATA of the same segment or placed communal whose data ends
    // exactly where this record's begins. previous_reachable is 0 otherwise.
    std::size_t previous_data_end = 0;
    std::uint32_t previous_reachable = 0;

    bool iterated_size_set = false;
    std::uint32_t iterated_size = 0;
};

}  // namespace kavro
