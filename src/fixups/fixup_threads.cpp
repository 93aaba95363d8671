#include "fixups/fixup_threads.h"

#include "bytes/failure.h"

namespace kavro {

namespace {
constexpr std::uint8_t kFrameThreadBit = 0x40;  // D bit of the thread data byte

RecordReader datum_reader(const InputImage& input, const ThreadDefinition& thread) {
    return RecordReader(input.data, thread.datum_at, thread.datum_at + thread.datum_width);
}
}  // namespace

void define_thread(FixupThreads& threads, RecordReader& reader) {
    const std::uint8_t thread_data = reader.u8();
    ThreadDefinition definition;
    definition.defined = true;
    // A thread data byte of 0x4D, for example, defines frame thread 1 with method 3.
    definition.method = static_cast<std::uint8_t>((thread_data >> 2) & 7);
    if (definition.has_datum()) {
        // Taken before index() moves the reader past the field.
        definition.datum_at = reader.position();
        definition.datum_width = reader.index().width;
    }
    auto& table = (thread_data & kFrameThreadBit) ? threads.frame : threads.target;
    table[thread_data & 3] = definition;
}

const ThreadDefinition& frame_thread(const FixupThreads& threads, unsigned number) {
    const ThreadDefinition& thread = threads.frame[number & 3];
    if (!thread.defined) fail_invalid_input();
    return thread;
}

const ThreadDefinition& target_thread(const FixupThreads& threads, unsigned number) {
    const ThreadDefinition& thread = threads.target[number & 3];
    // A frame thread may lack a datum but a target thread may not, since an output subrecord
    // always carries a target datum.
    if (!thread.defined || !thread.has_datum()) fail_invalid_input();
    return thread;
}

IndexField thread_datum(const InputImage& input, const ThreadDefinition& thread) {
    return datum_reader(input, thread).index();
}

ResolvedIndex thread_segment_datum(const InputImage& input, const ThreadDefinition& thread,
                                   const PlacementTable& placements) {
    RecordReader reader = datum_reader(input, thread);
    return read_segment_index(reader, placements);
}

}  // namespace kavro
