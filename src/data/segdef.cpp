#include "data/segdef.h"

#include "omf/record_fields.h"

namespace kavro {

namespace {

// Alignment field A (top three bits of ACBP); 0 marks an absolute segment, whose
// frame number (2 bytes) and offset (1 byte) come before the segment length.
bool is_absolute(std::uint8_t attributes) { return (attributes & 0xE0) == 0; }

constexpr std::size_t kAbsoluteFrameSize = 3;

// 16-bit SEGDEF: rebuilt as 0x99 with the segment length widened to 4 bytes. The
// name indices are carried as raw bytes, so an index keeps its 1- or 2-byte form.
void convert_segdef16(ConversionState& state, const Record& record) {
    RecordReader in(state.input, record);
    OutputStream& out = state.output;
    std::uint8_t attributes = in.u8();
    const std::uint8_t* frame = is_absolute(attributes) ? in.bytes(kAbsoluteFrameSize) : nullptr;
    std::uint32_t length = in.u16();
    // A 16-bit segment of exactly 64 KiB has B set and length 0; in the 32-bit form
    // that would read as 4 GiB, so it gets its real length and B cleared.
    if ((attributes & kSegdefBigBit) != 0 && length == 0) {
        length = 0x10000;
        attributes = static_cast<std::uint8_t>(attributes & ~kSegdefBigBit);
    }
    const std::size_t name_bytes = in.remaining();
    const std::uint8_t* names = in.bytes(name_bytes);

    const std::size_t length_field = out.begin_record(kSegdef32);
    out.u8(attributes);
    if (frame != nullptr) out.bytes(frame, kAbsoluteFrameSize);
    const std::uint32_t segment = state.segments.add(out.cursor());
    out.u32(length);
    out.bytes(names, name_bytes);
    state.segments.checksum_field[segment] = out.cursor();
    out.close_record(length_field);
}

// 32-bit SEGDEF: copied as it is; only where its segment length lies is remembered.
void convert_segdef32(ConversionState& state, const Record& record) {
    RecordReader in(state.input, record);
    const std::uint8_t attributes = in.u8();
    if (is_absolute(attributes)) in.skip(kAbsoluteFrameSize);
    const std::size_t length_offset = in.position() - record.start;
    in.u32();  // a record too short for its segment length is invalid input

    OutputStream& out = state.output;
    const std::size_t record_start = out.cursor();
    const std::uint32_t segment = state.segments.add(record_start + length_offset);
    state.segments.checksum_field[segment] = record_start + record.contents_end() - record.start;
    out.copy_record(state.input, record);
}

}  // namespace

void convert_segdef(ConversionState& state, const Record& record) {
    if (record.type == kSegdef16)
        convert_segdef16(state, record);
    else
        convert_segdef32(state, record);
}

}  // namespace kavro
