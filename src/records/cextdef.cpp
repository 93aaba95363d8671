#include "records/cextdef.h"

#include "records/external_definition.h"

namespace kavro {

void convert_cextdef(ConversionState& state, const Record& record) {
    OutputStream& out = state.output;
    // Each entry names its external by LNAMES index; the EXTDEF written carries the
    // name itself, as the module's LNAMES held it before any /CL change.
    const std::size_t length_field = out.begin_record(kExtdef);
    RecordReader reader(state.input, record);
    while (!reader.at_end()) {
        const std::uint16_t name_index = reader.index().value;
        define_external(state, state.lnames.lookup(state.input, name_index), Undecorate::Yes);
        out.index(reader.index().value);
    }
    out.close_record(length_field);
}

}  // namespace kavro
