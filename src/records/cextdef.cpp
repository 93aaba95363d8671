#include "records/cextdef.h"

namespace kavro {

void convert_cextdef(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
