#include "front/record_loop.h"

#include <array>

#include "data/comdat.h"
#include "data/comdef.h"
#include "data/ledata.h"
#include "data/lidata.h"
#include "data/segdef.h"
#include "fixups/fixupp.h"
#include "records/cextdef.h"
#include "records/coment.h"
#include "records/extdef.h"
#include "records/header.h"
#include "records/lnames.h"
#include "records/pubdef.h"

namespace kavro {

namespace {

void copy_unchanged(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

void drop(ConversionState&, const Record&) {}

bool is_segment_data(std::uint8_t type) {
    return type == kLedata16 || type == kLedata32 || type == kLidata16 || type == kLidata32;
}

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
    table.converter[kTheadr] = convert_header;
    table.converter[kLheadr] = convert_header;
    table.converter[kComent] = convert_coment;
    table.converter[kExtdef] = convert_extdef;
    table.converter[kPubdef16] = convert_pubdef;
    table.converter[kPubdef32] = convert_pubdef;
    table.converter[kLnames] = convert_lnames;
    if (change_names_only) return table;

    table.converter[kSegdef16] = convert_segdef;
    table.converter[kSegdef32] = convert_segdef;
    table.converter[kFixupp32] = convert_fixupp;
    table.converter[kLedata16] = convert_ledata;
    table.converter[kLedata32] = convert_ledata;
    table.converter[kLidata16] = convert_lidata;
    table.converter[kLidata32] = convert_lidata;
    table.converter[kComdef] = convert_comdef;
    table.converter[kCextdef] = convert_cextdef;
    table.converter[kComdat16] = convert_comdat;
    table.converter[kComdat32] = convert_comdat;
    table.converter[kLinsym16] = drop;  // LINSYM: line numbers of COMDATs, which are placed away
    table.converter[kLinsym32] = drop;
    table.retag[kLextdef16] = kExtdef;
    table.retag[kLextdef32] = kExtdef;
    table.retag[kLpubdef16] = kPubdef16;
    table.retag[kLpubdef32] = kPubdef32;
    table.retag[kLcomdef] = kComdef;
    table.retag[kLlnames] = kLnames;
    return table;
}

}  // namespace

void run_record_loop(ConversionState& state) {
    const DispatchTable table = make_dispatch_table(state.options.change_names_only);
    std::size_t current = 0;
    std::size_t released = 0;
    do {
        Record record = read_record(state.input, current);
        if (const std::uint8_t public_type = table.retag[record.type]) {
            // A local record goes to its public type's converter, with its names kept
            // from undecoration.
            record.type = public_type;
            record.local = true;
        }
        // Data of its own ends a dropped COMDAT: the fixups after it are its own.
        if (state.dropping_comdat && is_segment_data(record.type)) state.dropping_comdat = false;
        table.converter[record.type](state, record);
        current = record.next();
        if (state.input.release_behind) state.input.release_behind(state.input, released, current);
        state.output.hand_over_finished();
    } while (current < state.input.size);
}

}  // namespace kavro
