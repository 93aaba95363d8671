#include "fixups/fixupp.h"

#include "fixups/fixup_location.h"
#include "fixups/fixup_messages.h"
#include "fixups/fixup_subrecord.h"
#include "fixups/fixup_threads.h"
#include "fixups/import_reference.h"
#include "fixups/unchanged_subrecords.h"

namespace kavro {

namespace {

// A fixup applies to the data record just before its FIXUPP record. Data written in
// place over an earlier record (data that went back) has no record of its own, and
// the records written since lie between its host and this FIXUPP: a fixup kept for
// it would relocate the wrong record, so such a module cannot be converted.
void refuse_fixups_for_data_written_in_place(const ConversionState& state,
                                             std::size_t length_field) {
    const bool kept_fixups = state.output.cursor() > length_field + 2;
    if (kept_fixups && state.last_data && !state.last_data->takes_fixups) fail_invalid_input();
}

// What every Offset32 fixup of one FIXUPP record shares: the data it relocates.
struct FixupRecordContext {
    FixupData data;
    bool iterated = false;  // that data is an LIDATA's
};

// Writes the output subrecord: locat bytes, fixup data byte, the frame datum for
// F0 to F3, the target datum; never a displacement (P is always set). It is at
// most 7 bytes: 2 locat bytes, the fixup data byte and two 2-byte datums.
void write_fixup_subrecord(OutputStream& output, const FixupSubrecord& fixup) {
    FieldWriter subrecord = output.reserve<7>();
    subrecord.u8(fixup.locat);
    subrecord.u8(fixup.data_offset_low);
    subrecord.u8(fixup.fix_data);
    if (fixup.has_frame_datum()) subrecord.index(fixup.frame_datum.value);
    subrecord.index(fixup.target_datum.value);
    output.commit(subrecord);
}

// Converts one Offset32 FIXUP subrecord: what the target linker does not take
// (target displacements, placed-communal offsets, absolute symbols) is settled in
// the data, and the subrecord that remains, if any, is appended to the output.
void convert_offset32_fixup(ConversionState& state, const FixupRecordContext& context,
                            RecordReader& reader) {
    FixupSubrecord fixup =
        read_fixup_subrecord(reader, state.input, state.threads, state.placements);
    const std::size_t subrecord_position = state.output.cursor();
    const FixupLocation location = locate_fixup(context.data, fixup.data_offset());

    // A placed communal is addressed through its segment: its base offset moves
    // into the data.
    if (const std::uint16_t entry = fixup.target_datum.placement)
        add_at_location(state.output, location, state.placements.entries[entry].base_offset);
    if (fixup.has_displacement()) {
        add_at_location(state.output, location, fixup.displacement);
        fixup.fix_data |= kNoDisplacementBit;
    }

    const ExternalEntry* external =
        fixup.targets_external() ? &state.externals.at(fixup.target_datum.value) : nullptr;
    if (external != nullptr && (external->flags & kImportFlag))
        rewrite_import_reference(state, fixup, location, subrecord_position);

    // The target linker takes neither F2 (frame of an external) nor F4 (frame of the
    // location); F5, the target's own frame, stands for both.
    if (fixup.frame_method() == kFrameF2 || fixup.frame_method() == kFrameF4)
        fixup.set_frame_method(kFrameF5);
    // An F0 frame with a segment target (T0/T4) is written with the frame's segment
    // as the target as well.
    if (fixup.frame_method() == kFrameF0 && fixup.targets_segment())
        fixup.target_datum.value = fixup.frame_datum.value;

    if (external != nullptr && (external->flags & kAbsoluteFlag)) {
        // An absolute symbol's value goes straight into the data; nothing is left
        // for the linker to resolve.
        store_at_location(state.output, location, external->absolute_value);
    } else {
        write_fixup_subrecord(state.output, fixup);
    }

    if (context.iterated) state.standard_error.append(kIteratedDataFixupMessage);
}

// Under /F+ the record is copied as it stands from its first non-Offset32 fixup
// on; the THREAD subrecords in the rest of it still define their threads, which
// later FIXUPP records may use.
void define_remaining_threads(ConversionState& state, RecordReader& reader) {
    while (!reader.at_end()) {
        if (is_fixup_subrecord(reader.peek()))
            skip_fixup_subrecord(reader);
        else
            define_thread(state.threads, reader);
    }
}

}  // namespace

void convert_fixupp(ConversionState& state, const Record& record) {
    RecordReader reader(state.input, record);
    if (state.dropping_comdat) {
        // The fixups of a dropped COMDAT's data go with it; its threads stay defined.
        define_remaining_threads(state, reader);
        return;
    }
    const std::size_t record_position = state.output.cursor();
    const std::size_t length_field = state.output.begin_record(kFixupp32);
    bool removed_non_offset32 = false;
    const FixupRecordContext context{fixup_data(state.last_data),
                                     state.last_data && state.last_data->iterated};
    const UnchangedSubrecords unchanged(state.input.data, record.contents_end(), context.data,
                                        context.iterated, state.externals);

    while (!reader.at_end()) {
        const std::size_t at = reader.position();
        std::uint8_t* room =
            state.output.room(reader.remaining() + UnchangedSubrecords::kSpareRoom);
        const UnchangedSubrecords::Run run = unchanged.copy_run(at, room, state.output);
        if (run.end != at) {
            state.output.advance(run.written);
            reader.seek(run.end);
            if (reader.at_end()) break;
        }
        const std::uint8_t first = reader.peek();
        if (!is_fixup_subrecord(first)) {
            define_thread(state.threads, reader);
            state.standard_error.append(kThreadRemovedMessage);
        } else if (is_offset32(first)) {
            convert_offset32_fixup(state, context, reader);
        } else if (state.options.keep_non_offset32) {
            state.standard_error.append(kNonOffset32IgnoredMessage);
            skip_fixup_subrecord(reader);
            define_remaining_threads(state, reader);
            // Data changed by the fixups converted so far stays changed.
            state.output.set_cursor(record_position);
            state.output.copy_record(state.input, record);
            refuse_fixups_for_data_written_in_place(state, length_field);
            return;
        } else {
            // Removed on its own: the Offset32 fixups around it still relocate their code.
            if (!removed_non_offset32) state.standard_error.append(kNonOffset32RemovedMessage);
            removed_non_offset32 = true;
            skip_fixup_subrecord(reader);
        }
    }
    refuse_fixups_for_data_written_in_place(state, length_field);
    state.output.close_record(length_field);
}

}  // namespace kavro
