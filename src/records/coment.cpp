#include "records/coment.h"

namespace kavro {

void convert_coment(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
