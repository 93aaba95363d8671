#include "front/record_loop.h"

#include <array>

#include "front/file_access.h"

#include "data/comdat.h"
#include "data/comdef.h"
#include "data/ledata.h"
#include "data/lidata.h"
#include "data/segdef.h"
#include "fixups/fixupp.h"
#include "records/cextdef.h"
#include "records/coment.h"
#include "records/extdef.h"
#include "records/lnames.h"
#include "records/pubdef.h"

namespace kavro {

namespace {

void copy_unchanged(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

void drop(ConversionState&, const Record&) {}

struct DispatchTable {
    std::array<RecordConverter, 256> converter{};
    // Local record types and the public type they are converted as; 0 for none.
    std::array<std::uint8_t, 256> retag{};
};

// In change-names-only mode only names are changed: EXTDEF, PUBDEF, LNAMES and
// export definitions; every other record, local ones and LINSYM included, is
// copied as it stands.
DispatchTable make_dispatch_table(bool change_names_only) {
    DispatchTable table;
    table.converter.fill(copy_unchanged);
    table.converter[0x88] = convert_coment;
    table.converter[0x8C] = convert_extdef;
    table.converter[0x90] = convert_pubdef;
    table.converter[0x91] = convert_pubdef;
    table.converter[0x96] = convert_lnames;
    if (change_names_only) return table;

    table.converter[0x98] = convert_segdef;
    table.converter[0x99] = convert_segdef;
    table.converter[0x9D] = convert_fixupp;
    table.converter[0xA0] = convert_ledata;
    table.converter[0xA1] = convert_ledata;
    table.converter[0xA2] = convert_lidata;
    table.converter[0xA3] = convert_lidata;
    table.converter[0xB0] = convert_comdef;
    table.converter[0xBC] = convert_cextdef;
    table.converter[0xC2] = convert_comdat;
    table.converter[0xC3] = convert_comdat;
    table.converter[0xC4] = drop;  // LINSYM: line numbers of COMDATs, which are placed away
    table.converter[0xC5] = drop;
    table.retag[0xB4] = 0x8C;  // LEXTDEF
    table.retag[0xB5] = 0x8C;
    table.retag[0xB6] = 0x90;  // LPUBDEF
    table.retag[0xB7] = 0x91;
    table.retag[0xB8] = 0xB0;  // LCOMDEF
    table.retag[0xCA] = 0x96;  // LLNAMES
    return table;
}

}  // namespace

void run_record_loop(ConversionState& state) {
    const DispatchTable table = make_dispatch_table(state.options.change_names_only);
    std::size_t current = 0;
    std::size_t released = 0;
    do {
        const Record record = read_record(state.input, current);
        if (const std::uint8_t public_type = table.retag[record.type]) {
            // The local record is handed to its public type's converter on the next
            // pass, with its names kept from undecoration for that one record.
            state.input.data[record.start] = public_type;
            state.local_record = true;
            continue;
        }
        table.converter[record.type](state, record);
        current = record.next();
        release_input_behind(state.input, released, current);
        state.output.hand_over_finished();
    } while (current < state.input.size);
}

}  // namespace kavro
