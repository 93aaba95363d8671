#include "data/ledata.h"

namespace kavro {

void convert_ledata(ConversionState& state, const Record& record) {
    state.output.copy_record(state.input, record);
}

}  // namespace kavro
