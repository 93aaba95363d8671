#include "data/ledata.h"

#include <cstring>

#include "data/gap_fill.h"
#include "data/gap_handling.h"
#include "data/segment_index.h"
#include "omf/data_record.h"

namespace kavro {

namespace {

struct LedataInput {
    ResolvedIndex segment;
    std::uint32_t offset = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;

    DataStream stream() const { return {segment.value, segment.placement}; }
};

LedataInput read_ledata(ConversionState& state, const Record& record) {
    RecordReader in(state.input, record);
    const DataRecordHead head = read_data_record_head(in, record.type);
    LedataInput ledata;
    ledata.segment = resolve_segment_index(head.segment, state.placements);
    ledata.offset = head.offset;
    ledata.length = static_cast<std::uint32_t>(in.remaining());
    ledata.data = in.bytes(ledata.length);
    return ledata;
}

// Data that goes back in its stream replaces the bytes already converted for its
// offsets, which must all lie in one earlier LEDATA record; it writes no record.
void write_over_earlier_data(ConversionState& state, std::size_t stream, const LedataInput& ledata,
                             std::uint32_t written_offset) {
    OutputStream& out = state.output;
    const EarlierData earlier =
        state.ledata_records.find(out, stream, written_offset, ledata.length);
    if (ledata.length != 0)
        std::memcpy(out.written(earlier.position, ledata.length), ledata.data, ledata.length);
    state.last_data = LastDataRecord::written_in_place(earlier.record_start, earlier.position,
                                                       ledata.length, ledata.stream(),
                                                       written_offset);
}

void write_converted_ledata(ConversionState& state, std::size_t stream, const LedataInput& ledata,
                            std::uint32_t written_offset) {
    OutputStream& out = state.output;
    const std::size_t record_start = out.cursor();
    const std::size_t data_start = write_data_record(out, kLedata32, ledata.segment.value,
                                                     written_offset, ledata.data, ledata.length);
    if (ledata.length != 0) state.ledata_records.add(stream, record_start);
    state.last_data = LastDataRecord::enumerated(state.last_data, record_start, data_start,
                                                 ledata.length, ledata.stream(), written_offset);
}

}  // namespace

// Each segment's data is one stream that only grows: a record is written at the
// segment's data size, after a gap fill when it starts further on. The data of a
// placed communal is a stream of its own, from the communal's base offset on.
void convert_ledata(ConversionState& state, const Record& record) {
    const LedataInput ledata = read_ledata(state, record);
    const std::uint16_t segment = ledata.segment.value;
    const std::uint16_t placement = ledata.segment.placement;

    if (segment >= 256) {
        // Beyond the segment table: copied as it stands, 16-bit form included.
        OutputStream& out = state.output;
        const std::size_t record_start = out.cursor();
        out.copy_record(state.input, record);
        state.last_data = LastDataRecord::enumerated(
            state.last_data, record_start,
            read_written_data_record(out, record_start).data_start, ledata.length,
            ledata.stream(), ledata.offset);
        return;
    }

    if (placement != 0) {
        PlacementEntry& communal = state.placements.entries[placement];
        const std::size_t stream = placement_stream(placement);
        if (ledata.offset < communal.bytes_placed) {
            write_over_earlier_data(state, stream, ledata, communal.base_offset + ledata.offset);
            return;
        }
        if (communal.bytes_placed < ledata.offset) {
            write_gap_fill(state.output, segment, communal.base_offset + communal.bytes_placed,
                           ledata.offset - communal.bytes_placed);
            communal.bytes_placed = ledata.offset;
        }
        write_converted_ledata(state, stream, ledata, communal.base_offset + communal.bytes_placed);
        communal.bytes_placed += ledata.length;
        return;
    }

    std::uint32_t& data_size = state.segments.data_size[segment];
    const std::size_t stream = segment_stream(segment);
    if (ledata.offset < data_size) {
        write_over_earlier_data(state, stream, ledata, ledata.offset);
        return;
    }
    if (data_size < ledata.offset) fill_segment_gap(state, segment, ledata.offset);
    write_converted_ledata(state, stream, ledata, data_size);
    data_size += ledata.length;
}

}  // namespace kavro
