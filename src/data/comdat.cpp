#include "data/comdat.h"

namespace kavro {

void convert_comdat(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
