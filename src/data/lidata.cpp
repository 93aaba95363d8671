#include "data/lidata.h"

namespace kavro {

void convert_lidata(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
