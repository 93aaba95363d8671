#include "records/pubdef.h"

namespace kavro {

void convert_pubdef(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
