#include "records/coment.h"

#include "names/name_rewriting.h"
#include "omf/record_fields.h"

namespace kavro {

namespace {

constexpr std::uint8_t kExportHasOrdinal = 0x80;

// Comment type, class, subtype, exported flag; exported name (renamed through /CE),
// internal name (kept, even where it equalled the exported name); the ordinal when
// the flag's bit 7 is set. Bytes after the last field are kept, so that the record
// stays whole.
void convert_export_definition(ConversionState& state, const Record& record) {
    OutputStream& out = state.output;
    RecordReader reader(state.input, record);
    const std::size_t length_field = out.begin_record(kComent);
    out.bytes(reader.bytes(3), 3);  // comment type, class, subtype
    const std::uint8_t exported_flag = reader.u8();
    out.u8(exported_flag);
    rewrite_name(out, reader.name(), state.options.external_changes, state.options.undecorating,
                 Undecorate::Yes);
    out.name(reader.name());
    if (exported_flag & kExportHasOrdinal) out.u16(reader.u16());
    const std::size_t trailing = reader.remaining();
    out.bytes(reader.bytes(trailing), trailing);
    out.close_record(length_field);
}

}  // namespace

void convert_coment(ConversionState& state, const Record& record) {
    RecordReader reader(state.input, record);
    // The comment type and class are fields like any other: a comment too short to
    // hold them is invalid input, and so is a DLL-support comment without subtype.
    reader.skip(1);  // comment type
    const std::uint8_t comment_class = reader.u8();
    if (comment_class == kDefaultLibraryClass) {
        // Default-library searches are not passed on, unless only names change.
        if (state.options.change_names_only) state.output.copy_record(state.input, record);
        return;
    }
    if (comment_class == kDllSupportClass && reader.peek() == kExportDefinitionSubtype) {
        convert_export_definition(state, record);
        return;
    }
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
