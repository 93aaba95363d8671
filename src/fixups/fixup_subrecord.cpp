#include "fixups/fixup_subrecord.h"

#include <cstring>

namespace kavro {

namespace {
// The longest FIXUP subrecord is 11 bytes: 2 locat bytes, the fixup data byte,
// frame and target datums of 2 bytes each and a 4-byte displacement.
constexpr std::size_t kSubrecordWindow = 16;
constexpr std::uint8_t kFrameThreadBit = 0x80;   // F bit of the fixup data byte
constexpr std::uint8_t kTargetThreadBit = 0x08;  // T bit of the fixup data byte
}  // namespace

FixupSubrecord read_fixup_subrecord(RecordReader& reader, const InputImage& input,
                                    const FixupThreads& threads,
                                    const PlacementTable& placements) {
    // The subrecord is decoded from a window of 16 bytes at the read position, longer
    // than any subrecord, so that its fields need no bounds check each: every read
    // below stays inside the window, and skipping what the subrecord took checks that
    // it lies inside the record. Away from the end of the record the window is the
    // record's own bytes; near the end it is a copy padded with zeros.
    std::uint8_t padded[kSubrecordWindow];
    const std::uint8_t* window;
    RecordReader ahead = reader;
    if (ahead.remaining() >= kSubrecordWindow) {
        window = ahead.bytes(kSubrecordWindow);
    } else {
        std::memset(padded, 0, kSubrecordWindow);
        const std::size_t count = ahead.remaining();
        std::memcpy(padded, ahead.bytes(count), count);
        window = padded;
    }

    FixupSubrecord fixup;
    fixup.locat = window[0];
    fixup.data_offset_low = window[1];
    const std::uint8_t fix_data = window[2];
    std::size_t length = 3;
    const unsigned frame_field = (fix_data >> 4) & 7u;
    const unsigned target_field = fix_data & 3u;
    const std::uint8_t no_displacement = fix_data & kNoDisplacementBit;

    unsigned frame_method = frame_field;
    if (fix_data & kFrameThreadBit) {
        const ThreadDefinition& thread = frame_thread(threads, frame_field);
        frame_method = thread.method;
        if (thread.has_datum())
            fixup.frame_datum = frame_method == kFrameF0
                                    ? thread_segment_datum(input, thread, placements)
                                    : unresolved_index(thread_datum(input, thread));
    } else if (frame_method < 4) {
        const IndexField datum = load_index(window + length);
        length += datum.width;
        fixup.frame_datum = frame_method == kFrameF0 ? resolve_segment_index(datum, placements)
                                                     : unresolved_index(datum);
    }

    unsigned target_method = target_field;
    if (fix_data & kTargetThreadBit) {
        const ThreadDefinition& thread = target_thread(threads, target_field);
        target_method = thread.method;
        fixup.target_datum = target_method == 0
                                 ? thread_segment_datum(input, thread, placements)
                                 : unresolved_index(thread_datum(input, thread));
    } else {
        const IndexField datum = load_index(window + length);
        length += datum.width;
        fixup.target_datum = target_method == 0 ? resolve_segment_index(datum, placements)
                                                : unresolved_index(datum);
    }

    fixup.fix_data =
        static_cast<std::uint8_t>((frame_method << 4) | no_displacement | target_method);
    if (!no_displacement) {
        fixup.displacement = load_u32(window + length);
        length += 4;
    }
    reader.skip(length);
    return fixup;
}

void skip_fixup_subrecord(RecordReader& reader) {
    reader.skip(2);
    const std::uint8_t fix_data = reader.u8();
    if (!(fix_data & kFrameThreadBit) && ((fix_data >> 4) & 7u) < 4) reader.index();
    if (!(fix_data & kTargetThreadBit)) reader.index();
    if (!(fix_data & kNoDisplacementBit)) reader.skip(4);
}

}  // namespace kavro
