#include "data/lidata.h"

#include "data/block_rewriter.h"
#include "data/gap_fill.h"
#include "data/gap_handling.h"
#include "omf/failure.h"

namespace kavro {

namespace {

constexpr std::uint8_t kFixupp32 = 0x9D;

struct LidataInput {
    IndexField segment;
    unsigned offset_width = 0;  // also the width of its repeat counts
    std::uint32_t offset = 0;
    RecordReader blocks;  // from the first block up to the checksum
};

LidataInput read_lidata(ConversionState& state, const Record& record) {
    RecordReader in(state.input, record);
    const IndexField segment = in.segment_index(state.placements);
    const unsigned offset_width = record.type == 0xA2 ? 2 : 4;
    const std::uint32_t offset = in.offset(offset_width);
    return LidataInput{segment, offset_width, offset, in};
}

void remember_lidata(LastDataRecord& last, std::size_t record_start, std::size_t data_start,
                     std::size_t checksum) {
    last.present = true;
    last.record_start = record_start;
    last.data_start = data_start;
    last.data_end = checksum;
}

// Begins the converted record: type 0xA3, the resolved segment index and the
// offset where the data goes. Returns the length field.
std::size_t begin_converted(OutputStream& out, std::uint16_t segment, std::uint32_t offset) {
    const std::size_t length_field = out.begin_record(0xA3);
    out.index(segment);
    out.u32(offset);
    return length_field;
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
    std::size_t length_field = begin_converted(out, segment, written_offset);
    std::size_t data_start = out.cursor();
    const IteratedData data = rewrite_iterated_data(out, lidata.blocks, lidata.offset_width);
    out.close_record(length_field);
    communal.bytes_placed += data.expanded_size;

    if (state.next_record_type(record) == kFixupp32) {
        // The fixups count bytes in the input's block layout, so the blocks go out as
        // they came; the record carries the real segment and the communal's offset,
        // never the pseudo segment index.
        out.set_cursor(record_start);
        length_field = out.begin_record(record.type);
        out.index(segment);
        if (lidata.offset_width == 2) {
            if (written_offset > 0xFFFF) fail_invalid_input();
            out.u16(static_cast<std::uint16_t>(written_offset));
        } else {
            out.u32(written_offset);
        }
        data_start = out.cursor();
        RecordReader blocks = input_blocks;
        const std::size_t count = blocks.remaining();
        out.bytes(blocks.bytes(count), count);
        out.close_record(length_field);
    }
    remember_lidata(state.last_data, record_start, data_start, out.cursor() - 1);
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
    if (record.type == 0xA3) {
        RecordReader first_repeat_count = lidata.blocks;
        zero_repeat = first_repeat_count.u32() == 0;
    }

    const std::size_t record_start = out.cursor();
    const std::size_t length_field = begin_converted(out, segment, data_size);
    std::size_t data_start = out.cursor();
    const IteratedData data = rewrite_iterated_data(out, lidata.blocks, lidata.offset_width);
    out.close_record(length_field);

    LastDataRecord& last = state.last_data;
    const bool single_block = data.outermost_blocks == 1;
    last.iterated_size_set = single_block;
    last.iterated_record_start = record_start;
    last.iterated_segment = segment;
    if (zero_repeat && single_block) {
        last.iterated_size = data.first_repetition_size;
    } else {
        last.iterated_size = data.expanded_size;
        data_size += data.expanded_size;
    }

    if (state.next_record_type(record) == kFixupp32) {
        // The fixups count bytes in the input's block layout: the record goes out as
        // it came, at the offset it named, which is now the one it was written at.
        out.set_cursor(record_start);
        out.copy_record(state.input, record);
        data_start = record_start + 3 + lidata.segment.width + lidata.offset_width;
    }
    remember_lidata(last, record_start, data_start, out.cursor() - 1);
}

}  // namespace

void convert_lidata(ConversionState& state, const Record& record) {
    LidataInput lidata = read_lidata(state, record);
    if (lidata.segment.value >= 256) {
        // Beyond the segment table: copied as it stands.
        OutputStream& out = state.output;
        const std::size_t record_start = out.cursor();
        out.copy_record(state.input, record);
        remember_lidata(state.last_data, record_start,
                        record_start + 3 + lidata.segment.width + lidata.offset_width,
                        out.cursor() - 1);
        return;
    }
    if (lidata.segment.placement != 0)
        convert_placed(state, record, lidata);
    else
        convert_in_segment(state, record, lidata);
}

}  // namespace kavro
