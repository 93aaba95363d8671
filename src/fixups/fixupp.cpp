#include "fixups/fixupp.h"

namespace kavro {

void convert_fixupp(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
