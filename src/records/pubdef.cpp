#include "records/pubdef.h"

#include "data/segment_index.h"
#include "names/name_rewriting.h"
#include "conversion/symbol_notes.h"

namespace kavro {

void convert_pubdef(ConversionState& state, const Record& record) {
    OutputStream& out = state.output;
    RecordReader reader(state.input, record);
    const std::uint16_t group = reader.index().value;
    // In change-names-only mode no communal is placed, so a pseudo segment index
    // names nothing yet: it is written back as read, with the offsets as they are.
    const ResolvedIndex segment = state.options.change_names_only
                                      ? unresolved_index(reader.index())
                                      : read_segment_index(reader, state.placements);
    // Base segment 0 means an absolute base, given by the frame number that follows.
    const bool has_frame = segment.value == 0;
    const std::uint16_t frame = has_frame ? reader.u16() : 0;
    const std::uint32_t base_offset =
        segment.placement != 0 ? state.placements.entries[segment.placement].base_offset : 0;
    const unsigned offset_width = offset_width_of(record.type);

    // One 32-bit PUBDEF per public, each repeating the base fields.
    while (!reader.at_end()) {
        const std::size_t length_field = out.begin_record(kPubdef32);
        out.index(group);
        out.index(segment.value);
        if (has_frame) out.u16(frame);
        const CountedName name = reader.name();
        const std::size_t name_position = out.cursor();
        if (const std::string* renamed = record.local ? local_rename(state.plan, name) : nullptr)
            out.name(*renamed);
        else
            rewrite_name(out, name, state.options.public_changes, state.options.undecorating,
                         undecorate_unless(record.local || keeps_input_name(state.plan, name)));
        note_public(state, name, name_position, segment.value);
        out.u32(reader.offset(offset_width) + base_offset);
        out.index(reader.index().value);
        out.close_record(length_field);
    }
}

}  // namespace kavro
