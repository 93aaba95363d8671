#include "records/lnames.h"

#include "names/name_rewriting.h"

namespace kavro {

void convert_lnames(ConversionState& state, const Record& record) {
    OutputStream& out = state.output;
    // LLNAMES arrives retagged and is written as LNAMES: the linker takes no local names.
    const std::size_t length_field = out.begin_record(kLnames);
    RecordReader reader(state.input, record);
    while (!reader.at_end()) {
        const std::size_t name_offset = reader.position();
        const CountedName name = reader.name();
        // Segment, class and group names are never undecorated; only /CL changes them.
        rewrite_name(out, name, state.options.lname_changes, state.options.undecorating,
                     Undecorate::No);
        // Name indices count the input names; CEXTDEF and COMDAT look them up as read.
        state.lnames.add(name_offset);
    }
    out.close_record(length_field);
}

}  // namespace kavro
