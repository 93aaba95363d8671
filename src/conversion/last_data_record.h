#pragma once
// The data record written last. The FIXUPP record that follows it patches its
// bytes; the next data record may continue its data or, after a gap, grow it.
// Each kind of data record makes the whole value anew, so nothing one record
// set can outlive it.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kavro {

// Where a record's data goes: a real segment, or a placed communal (placement
// entry above 0) in its segment.
struct DataStream {
    std::uint16_t segment = 0;
    std::uint16_t placement = 0;
    bool operator==(const DataStream&) const = default;
};

struct LastDataRecord {
    std::size_t record_start = 0;  // output offset of its type byte
    std::size_t data_start = 0;    // output offset of the byte at data offset 0
    std::size_t data_length = 0;   // bytes a fixup location may lie in
    // Its fixups count bytes of iterated blocks in the input's layout.
    bool iterated = false;
    // Data written in place over an earlier record has no record of its own: no
    // fixup can be kept for it.
    bool takes_fixups = true;

    // The bytes just before data_start that an import-pointer rewrite may reach (a
    // fixup at data offset 0 or 1): the tail of the data record before it, ending
    // at reachable_end, when that record's data runs on into this one's.
    std::size_t reachable_before = 0;
    std::size_t reachable_end = 0;

    // Enumerated data, which the next LEDATA of the same stream continues when it
    // begins at continuation_offset (in the offsets the records carry).
    bool continuable = false;
    DataStream stream;
    std::uint32_t continuation_offset = 0;

    // A single-block 32-bit iterated record at the end of a real segment's data:
    // a gap after it may raise its first repeat count (the repeat extension).
    bool extendable = false;
    std::size_t first_repeat_count = 0;  // output offset of that count
    std::uint32_t iterated_size = 0;     // bytes its one block covers

    // An LEDATA converted or copied at `offset` of `stream`, its `length` data bytes
    // at `data_start`; it reaches back into `previous` only where that continues it.
    static LastDataRecord enumerated(const std::optional<LastDataRecord>& previous,
                                     std::size_t record_start, std::size_t data_start,
                                     std::uint32_t length, DataStream stream,
                                     std::uint32_t offset);
    // An LEDATA whose data went back in its stream and was written over the bytes
    // of the earlier record at `host_record_start`, from `position` on.
    static LastDataRecord written_in_place(std::size_t host_record_start, std::size_t position,
                                           std::uint32_t length, DataStream stream,
                                           std::uint32_t offset);
    // An LIDATA record as written, its data (blocks) from `data_start` up to `data_end`.
    static LastDataRecord iterated_data(std::size_t record_start, std::size_t data_start,
                                        std::size_t data_end);
    // COMDAT data, enumerated or iterated, away from the segment's LEDATA stream.
    static LastDataRecord comdat_data(std::size_t record_start, std::size_t data_start,
                                      std::size_t data_end, bool iterated);
};

}  // namespace kavro
