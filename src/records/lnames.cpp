#include "records/lnames.h"

namespace kavro {

void convert_lnames(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
