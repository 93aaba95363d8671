#include "records/extdef.h"

#include "records/external_definition.h"

namespace kavro {

void convert_extdef(ConversionState& state, const Record& record) {
    OutputStream& out = state.output;
    // LEXTDEF arrives retagged: its externals become public ones, never undecorated.
    const std::size_t length_field = out.begin_record(kExtdef);
    RecordReader reader(state.input, record);
    while (!reader.at_end()) {
        define_external(state, reader.name(), undecorate_unless(record.local));
        // A two-byte type index holding a value below 128 is written in one byte.
        out.index(reader.index().value);
    }
    out.close_record(length_field);
}

}  // namespace kavro
