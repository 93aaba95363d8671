#include "data/lidata.h"

#include "data/block_rewriter.h"
#include "data/gap_fill.h"
#include "data/gap_handling.h"
#include "data/segment_index.h"
#include "omf/data_record.h"
#include "bytes/failure.h"

namespace kavro {

namespace {

struct LidataInput {
    ResolvedIndex segment;
    unsigned offset_width = 0;  // also the width of its repeat counts
    std::uint32_t offset = 0;
    RecordReader blocks;  // from the first block up to the checksum
};

LidataInput read_lidata(ConversionState& state, const Record& record) {
    RecordReader in(state.input, record);
    const DataRecordHead head = read_data_record_head(in, record.type);
    return LidataInput{resolve_segment_index(head.segment, state.placements), head.offset_width,
                       head.offset, in};
}

bool fixupp_follows(const ConversionState& state, const Record& record) {
    return state.next_record_type(record) == kFixupp32;
}

// Writes the converted record: type 0xA3, the resolved segment index, the offset
// where the data goes, and the blocks in the 32-bit form.
IteratedData write_converted(OutputStream& out, std::uint16_t segment, std::uint32_t offset,
                             LidataInput& lidata) {
    const std::size_t length_field = begin_data_record(out, kLidata32, segment, offset);
    const IteratedData data = rewrite_iterated_data(out, lidata.blocks, lidata.offset_width);
    out.close_record(length_field);
    return data;
}

// The fixups count bytes in the input's block layout, so then the blocks go out as
// they came, in a record of the input's type at the offset the data was written at.
void write_in_input_layout(OutputStream& out, const Record& record, std::uint16_t segment,
                                  std::uint32_t offset, RecordReader blocks) {
    const std::size_t count = blocks.remaining();
    write_data_record(out, record.type, segment, offset, blocks.bytes(count), count);
}

// A placed communal: the record goes at the communal's base offset plus what it has
// received so far. Its data never takes a repeat extension, and a first repeat count
// of 0 simply stands for nothing.
void convert_placed(ConversionState& state, const Record& record, LidataInput& lidata) {
    OutputStream& out = state.output;
    PlacementEntry& communal = state.placements.entries[lidata.segment.placement];
    const std::uint16_t segment = lidata.segment.value;
    if (lidata.offset < communal.bytes_placed) fail_invalid_input();  // iterated data going back
    if (communal.bytes_placed < lidata.offset) {
        write_gap_fill(out, segment, communal.base_offset + communal.bytes_placed,
                       lidata.offset - communal.bytes_placed);
        communal.bytes_placed = lidata.offset;
    }
    const std::uint32_t written_offset = communal.base_offset + communal.bytes_placed;
    const RecordReader input_blocks = lidata.blocks;

    const std::size_t record_start = out.cursor();
    const IteratedData data = write_converted(out, segment, written_offset, lidata);
    communal.bytes_placed += data.expanded_size;

    if (fixupp_follows(state, record)) {
        // The record carries the real segment and the communal's offset, never the
        // pseudo segment index.
        out.set_cursor(record_start);
        write_in_input_layout(out, record, segment, written_offset, input_blocks);
    }
    state.last_data = LastDataRecord::iterated_data(
        record_start, read_written_data_record(out, record_start).data_start, out.cursor() - 1);
}

// A real segment: the record goes at the segment's data size, after gap handling.
void convert_in_segment(ConversionState& state, const Record& record, LidataInput& lidata) {
    OutputStream& out = state.output;
    const std::uint16_t segment = lidata.segment.value;
    std::uint32_t& data_size = state.segments.data_size[segment];
    if (lidata.offset < data_size) fail_invalid_input();  // iterated data going back
    if (data_size < lidata.offset) fill_segment_gap(state, segment, lidata.offset);

    // A 32-bit record whose first repeat count is 0 adds nothing to the segment, yet
    // its one repetition still sizes a repeat extension for a gap after it.
    bool zero_repeat = false;
    if (record.type == kLidata32) {
        RecordReader first_repeat_count = lidata.blocks;
        zero_repeat = first_repeat_count.u32() == 0;
    }

    const std::size_t record_start = out.cursor();
    const IteratedData data = write_converted(out, segment, data_size, lidata);
    const bool single_block = data.outermost_blocks == 1;
    const std::uint32_t iterated_size =
        zero_repeat && single_block ? data.first_repetition_size : data.expanded_size;
    if (!(zero_repeat && single_block)) data_size += data.expanded_size;

    if (fixupp_follows(state, record)) {
        // The record goes out as it came, at the offset it named, which is now the one
        // it was written at.
        out.set_cursor(record_start);
        out.copy_record(state.input, record);
    }
    const std::size_t data_start = read_written_data_record(out, record_start).data_start;
    LastDataRecord last = LastDataRecord::iterated_data(record_start, data_start, out.cursor() - 1);
    // Only a single-block record in the 32-bit form can take a repeat extension: its
    // first repeat count follows the head.
    if (single_block && out.byte_at(record_start) == kLidata32) {
        last.extendable = true;
        last.stream = DataStream{segment, 0};
        last.first_repeat_count = data_start;
        last.iterated_size = iterated_size;
    }
    state.last_data = last;
}

}  // namespace

void convert_lidata(ConversionState& state, const Record& record) {
    LidataInput lidata = read_lidata(state, record);
    if (lidata.segment.value >= 256) {
        // Beyond the segment table: copied as it stands.
        OutputStream& out = state.output;
        const std::size_t record_start = out.cursor();
        out.copy_record(state.input, record);
        state.last_data = LastDataRecord::iterated_data(
            record_start, read_written_data_record(out, record_start).data_start,
            out.cursor() - 1);
        return;
    }
    if (lidata.segment.placement != 0)
        convert_placed(state, record, lidata);
    else
        convert_in_segment(state, record, lidata);
}

}  // namespace kavro
