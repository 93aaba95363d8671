#include "data/comdef.h"

namespace kavro {

void convert_comdef(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
