#include "data/ledata.h"

#include <cstring>

#include "data/gap_fill.h"
#include "data/gap_handling.h"

namespace kavro {

namespace {

struct LedataInput {
    IndexField segment;
    std::uint32_t offset = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

LedataInput read_ledata(ConversionState& state, const Record& record) {
    RecordReader in(state.input, record);
    LedataInput ledata;
    ledata.segment = in.segment_index(state.placements);
    ledata.offset = in.offset(record.type == 0xA0 ? 2 : 4);
    ledata.length = static_cast<std::uint32_t>(in.remaining());
    ledata.data = in.bytes(ledata.length);
    return ledata;
}

// Makes the LEDATA just written (or copied) the last data record. The bytes before
// its data can be reached only in the previous data record, and only when that was
// an LEDATA of the same stream whose data ends where this record's begins.
void remember_ledata(LastDataRecord& last, std::size_t record_start, std::size_t data_start,
                     const LedataInput& ledata, std::uint32_t written_offset,
                     bool may_reach_previous) {
    const bool previous_adjoins = may_reach_previous && last.present &&
                                  last.record_start == last.ledata_record_start &&
                                  last.ledata_segment == ledata.segment.value &&
                                  last.ledata_placement == ledata.segment.placement &&
                                  last.ledata_end_offset == written_offset;
    last.previous_data_end = previous_adjoins ? last.data_end : 0;
    last.previous_reachable = previous_adjoins ? last.data_length : 0;

    last.present = true;
    last.record_start = record_start;
    last.data_start = data_start;
    last.data_end = data_start + ledata.length;
    last.data_length = ledata.length;
    last.ledata_record_start = record_start;
    last.ledata_segment = ledata.segment.value;
    last.ledata_placement = ledata.segment.placement;
    last.ledata_end_offset = written_offset + ledata.length;
    last.in_place_record_start = LastDataRecord::kNoRecord;
}

// Data that goes back in its stream replaces the bytes already converted for its
// offsets, which must all lie in one earlier LEDATA record; it writes no record.
// The FIXUPP after it patches those bytes, and nothing before them is reachable.
void write_over_earlier_data(ConversionState& state, std::size_t stream, const LedataInput& ledata,
                             std::uint32_t written_offset) {
    OutputStream& out = state.output;
    const EarlierData earlier =
        state.ledata_records.find(out, stream, written_offset, ledata.length);
    if (ledata.length != 0)
        std::memcpy(out.written(earlier.position, ledata.length), ledata.data, ledata.length);

    remember_ledata(state.last_data, earlier.record_start, earlier.position, ledata, written_offset,
                    false);
    state.last_data.in_place_record_start = earlier.record_start;
}

void write_converted_ledata(ConversionState& state, std::size_t stream, const LedataInput& ledata,
                            std::uint32_t written_offset) {
    OutputStream& out = state.output;
    const std::size_t record_start = out.cursor();
    const std::size_t length_field = out.begin_record(0xA1);
    out.index(ledata.segment.value);
    out.u32(written_offset);
    const std::size_t data_start = out.cursor();
    out.bytes(ledata.data, ledata.length);
    out.close_record(length_field);
    if (ledata.length != 0) state.ledata_records.add(stream, record_start);
    remember_ledata(state.last_data, record_start, data_start, ledata, written_offset, true);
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
        const std::size_t data_start =
            record_start + 3 + ledata.segment.width + (record.type == 0xA0 ? 2 : 4);
        out.copy_record(state.input, record);
        remember_ledata(state.last_data, record_start, data_start, ledata, ledata.offset, true);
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
