#include "data/segdef.h"

namespace kavro {

void convert_segdef(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
