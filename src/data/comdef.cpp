#include "data/comdef.h"

#include <array>
#include <cstring>

#include "conversion/message_line.h"
#include "conversion/symbol_notes.h"
#include "data/declared_length.h"
#include "names/name_rewriting.h"
#include "omf/communal_length.h"
#include "omf/record_fields.h"

namespace kavro {

namespace {

// Data types 1 to 0x5F are the segment index of a communal placed in that
// segment; from 0x60 on the communal stays an external and is declared in Pascal.
constexpr std::uint8_t kFirstPrintedDataType = 0x60;

struct WrittenExternal {
    std::size_t name_position = 0;  // output offset of the rewritten name
    bool import_removed = false;    // the undecorator took the import prefix off
};

// One EXTDEF per communal keeps the external numbering of the input.
WrittenExternal write_extdef(ConversionState& state, CountedName name, std::uint16_t type_index,
                             NameChangeTable& table, Undecorate undecorate) {
    OutputStream& out = state.output;
    const std::size_t length_field = out.begin_record(kExtdef);
    WrittenExternal written;
    written.name_position = out.cursor();
    written.import_removed =
        rewrite_name(out, name, table, state.options.undecorating, undecorate) != 0;
    out.index(type_index);
    out.close_record(length_field);
    return written;
}

void print_declaration(ConversionState& state, std::size_t name_position, std::uint32_t size) {
    const OutputStream& out = state.output;
    const std::uint8_t length = out.byte_at(name_position);
    const std::uint8_t* chars = state.output.written(name_position + 1, length);
    // "var %.*s : array[1..$%X] of Byte;\n": the name stops at its length, or earlier
    // at a zero byte in it.
    MessageLine()
        .text("var ")
        .chars(reinterpret_cast<const char*>(chars), length)
        .text(" : array[1..$")
        .upper_hex(size)
        .text("] of Byte;\n")
        .send(state.standard_output);
}

// Reserves the communal's storage at the segment's declared length, unaligned,
// and defines its name there. The data records fill it later through the
// pseudo segment index 0x4000 + external.
void place_communal(ConversionState& state, std::uint32_t external, std::uint8_t segment,
                    CountedName input_name, std::size_t name_position, std::uint16_t type_index,
                    std::uint32_t size) {
    OutputStream& out = state.output;
    const std::uint32_t offset = declared_length(state.segments, out, segment);

    // The PUBDEF carries the name the EXTDEF got; it is not rewritten twice. The
    // copy keeps it safe while the output grows.
    std::array<std::uint8_t, 256> name{};
    const std::uint8_t name_length = out.byte_at(name_position);
    std::memcpy(name.data(), state.output.written(name_position, name_length + 1u),
                name_length + 1u);

    const std::size_t length_field = out.begin_record(kPubdef32);
    out.index(0);  // base group
    out.index(segment);
    const std::size_t public_name_position = out.cursor();
    out.name(CountedName{name.data()});
    out.u32(offset);
    out.index(type_index);
    out.close_record(length_field);
    note_public(state, input_name, public_name_position, segment);

    state.placements.entries[external] = PlacementEntry{segment, offset, 0};
    grow_declared_length(state.segments, out, segment, size);
}

}  // namespace

void convert_comdef(ConversionState& state, const Record& record) {
    RecordReader reader(state.input, record);
    while (!reader.at_end()) {
        const std::uint32_t external = state.externals.next_index();
        const CountedName name = reader.name();
        const std::uint16_t type_index = reader.index().value;
        const std::uint8_t data_type = reader.u8();
        const std::uint32_t size = read_communal_size(reader, data_type);
        if (data_type == 0) fail_invalid_input();

        const bool placed = data_type < kFirstPrintedDataType;
        NameChangeTable& table =
            placed ? state.options.public_changes : state.options.external_changes;
        const WrittenExternal written =
            write_extdef(state, name, type_index, table, undecorate_unless(record.local));
        if (placed) {
            note_external(state, name, written.name_position, written.import_removed);
            place_communal(state, external, data_type, name, written.name_position, type_index,
                           size);
        } else {
            note_printed_communal(state, name, written.name_position, written.import_removed,
                                  size);
            print_declaration(state, written.name_position, size);
        }
    }
}

}  // namespace kavro
