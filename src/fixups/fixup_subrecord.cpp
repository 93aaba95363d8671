#include "fixups/fixup_subrecord.h"

namespace kavro {

namespace {
constexpr std::uint8_t kFrameThreadBit = 0x80;   // F bit of the fixup data byte
constexpr std::uint8_t kTargetThreadBit = 0x08;  // T bit of the fixup data byte
}  // namespace

FixupSubrecord read_fixup_subrecord(RecordReader& reader, const InputImage& input,
                                    const FixupThreads& threads,
                                    const PlacementTable& placements) {
    // Read through a local copy of the reader: its position then stays in a register
    // instead of being reloaded after every byte stored into the subrecord.
    RecordReader in = reader;
    FixupSubrecord fixup;
    fixup.locat = in.u8();
    fixup.data_offset_low = in.u8();
    const std::uint8_t fix_data = in.u8();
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
                                    : thread_datum(input, thread);
    } else if (frame_method < 4) {
        fixup.frame_datum = frame_method == kFrameF0 ? in.segment_index(placements)
                                                     : in.index();
    }

    unsigned target_method = target_field;
    if (fix_data & kTargetThreadBit) {
        const ThreadDefinition& thread = target_thread(threads, target_field);
        target_method = thread.method;
        fixup.target_datum = target_method == 0
                                 ? thread_segment_datum(input, thread, placements)
                                 : thread_datum(input, thread);
    } else {
        fixup.target_datum = target_method == 0 ? in.segment_index(placements)
                                                : in.index();
    }

    fixup.fix_data =
        static_cast<std::uint8_t>((frame_method << 4) | no_displacement | target_method);
    if (!no_displacement) fixup.displacement = in.u32();
    reader = in;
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
