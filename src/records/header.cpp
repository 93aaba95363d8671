#include "records/header.h"

namespace kavro {

void convert_header(ConversionState& state, const Record& record) {
    // A header without its name's length byte, or whose name runs past the checksum,
    // gives a module no OMF reader accepts; reading the name refuses both.
    RecordReader reader(state.input, record);
    reader.name();
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
