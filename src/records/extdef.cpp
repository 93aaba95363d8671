#include "records/extdef.h"

namespace kavro {

void convert_extdef(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
