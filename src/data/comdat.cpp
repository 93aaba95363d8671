#include "data/comdat.h"

#include "conversion/symbol_notes.h"
#include "data/block_rewriter.h"
#include "data/declared_length.h"
#include "data/gap_fill.h"
#include "names/name_rewriting.h"
#include "omf/data_record.h"
#include "omf/record_fields.h"

namespace kavro {

namespace {

struct ComdatHeader {
    std::uint8_t flags = 0;
    std::uint32_t data_offset = 0;  // of this record's data within the COMDAT
    std::uint16_t type_index = 0;
    std::uint16_t group = 0;
    std::uint16_t segment = 0;
    std::uint16_t name_index = 0;
};

// Flags, attributes, align, data offset, type index, the public base when the
// allocation is explicit, and the public name index; the data follows.
ComdatHeader read_header(RecordReader& reader, unsigned offset_width) {
    ComdatHeader header;
    header.flags = reader.u8();
    const std::uint8_t allocation = reader.u8() & 0x0F;  // selection criteria play no part
    reader.u8();                                         // nor does the alignment
    header.data_offset = reader.offset(offset_width);
    header.type_index = reader.index().value;
    switch (allocation) {
        case 1:  // far code
        case 3:  // 32-bit code
            header.segment = 1;
            break;
        case 2:  // far data
        case 4:  // 32-bit data
            header.segment = 2;
            break;
        default:  // explicit, and every type without a meaning of its own
            header.group = reader.index().value;
            header.segment = reader.index().value;
            // An absolute base frame has no segment to append the data to.
            if (header.segment == 0) fail_invalid_input();
            break;
    }
    header.name_index = reader.index().value;
    return header;
}

// The first record of a COMDAT defines its symbol where its data goes: at the
// segment's declared length, plus the record's own data offset.
void write_public(ConversionState& state, const ComdatHeader& header, std::uint32_t offset,
                  Undecorate undecorate) {
    const CountedName name = state.lnames.lookup(state.input, header.name_index);
    OutputStream& out = state.output;
    const std::size_t length_field = out.begin_record(kPubdef32);
    out.index(header.group);
    out.index(header.segment);
    const std::size_t name_position = out.cursor();
    const std::string* renamed =
        undecorate == Undecorate::No ? local_rename(state.plan, name) : nullptr;
    if (renamed != nullptr)
        out.name(*renamed);
    else
        rewrite_name(out, name, state.options.public_changes, state.options.undecorating,
                     undecorate);
    note_public(state, name, name_position, header.segment);
    out.u32(offset);
    out.index(header.type_index);
    out.close_record(length_field);
}

struct WrittenData {
    std::size_t record_start = 0;
    std::size_t data_start = 0;
    std::size_t data_end = 0;
    std::uint32_t size = 0;  // data bytes, the expanded size for iterated data
};

// Appends the data at the declared length: enumerated bytes unchanged, iterated
// blocks in the 32-bit form.
WrittenData write_data(OutputStream& out, RecordReader& data, bool iterated,
                       unsigned repeat_count_width, std::uint16_t segment, std::uint32_t offset) {
    WrittenData written;
    written.record_start = out.cursor();
    const std::size_t length_field =
        begin_data_record(out, iterated ? kLidata32 : kLedata32, segment, offset);
    written.data_start = out.cursor();
    if (iterated) {
        written.size = rewrite_iterated_data(out, data, repeat_count_width).expanded_size;
    } else {
        const std::size_t count = data.remaining();
        out.bytes(data.bytes(count), count);
        written.size = static_cast<std::uint32_t>(count);
    }
    written.data_end = out.cursor();
    out.close_record(length_field);
    return written;
}

// The fixups of a following FIXUPP count their offsets in the input's block
// layout, so the iterated data goes out as the input has it, in the record form
// whose offset field and repeat counts match the COMDAT's width.
void rewrite_in_input_layout(OutputStream& out, RecordReader& data, unsigned width,
                             std::uint16_t segment, std::uint32_t offset, WrittenData& written) {
    out.set_cursor(written.record_start);
    const std::size_t count = data.remaining();
    written.data_start = write_data_record(out, width == 2 ? kLidata16 : kLidata32, segment,
                                           offset, data.bytes(count), count);
    written.data_end = written.data_start + count;
}

}  // namespace

void convert_comdat(ConversionState& state, const Record& record) {
    const unsigned width = offset_width_of(record.type);
    RecordReader reader(state.input, record);
    const ComdatHeader header = read_header(reader, width);

    // A copy that an earlier module of the set keeps goes, continuations and
    // fixups with it; the module's externals of its name then reach that copy.
    if ((header.flags & kComdatContinuation) == 0)
        state.dropping_comdat =
            (header.flags & kComdatLocal) == 0 && !state.plan.dropped_comdats.empty() &&
            state.plan.dropped_comdats.contains(state.lnames.lookup(state.input, header.name_index).view());
    if (state.dropping_comdat) return;

    OutputStream& out = state.output;
    const std::uint16_t segment = header.segment;
    std::uint32_t offset = declared_length(state.segments, out, segment);
    // Segment indices are at most 255 once the segment table knows them.
    std::uint32_t& comdat_offset = state.comdat.offset[segment];

    if ((header.flags & kComdatContinuation) == 0) {
        // A local COMDAT keeps its name from undecoration.
        write_public(state, header, offset + header.data_offset,
                     undecorate_unless((header.flags & kComdatLocal) != 0));
        comdat_offset = 0;
    }
    if (comdat_offset < header.data_offset) {
        const std::uint32_t gap = header.data_offset - comdat_offset;
        write_gap_fill(out, segment, offset, gap);
        grow_declared_length(state.segments, out, segment, gap);
        offset += gap;
        comdat_offset = header.data_offset;
    }

    const bool iterated = (header.flags & kComdatIterated) != 0;
    RecordReader data_in_input = reader;
    WrittenData written = write_data(out, reader, iterated, width, segment, offset);
    if (iterated && state.next_record_type(record) == kFixupp32)
        rewrite_in_input_layout(out, data_in_input, width, segment, offset, written);

    // COMDAT data lies away from the segment's LEDATA stream: the bytes before it
    // are never the tail of a preceding LEDATA.
    state.last_data = LastDataRecord::comdat_data(written.record_start, written.data_start,
                                                  written.data_end, iterated);

    comdat_offset += written.size;
    grow_declared_length(state.segments, out, segment, written.size);
}

}  // namespace kavro
