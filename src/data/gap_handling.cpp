#include "data/gap_handling.h"

#include "data/gap_fill.h"
#include "bytes/failure.h"

namespace kavro {

namespace {

// The repeat extension: only the last data record can grow, and only when it is the
// single-block LIDATA that the LIDATA converter wrote at the end of this segment's
// data. Its iterated size then tells the size S of one repetition, and its first
// repeat count R grows by whole multiples of 65,536 repetitions; COMDAT data, data
// of placed communals and multi-block records never are extended.
void extend_last_iterated_record(ConversionState& state, std::uint16_t segment, std::uint32_t gap) {
    const std::optional<LastDataRecord>& last = state.last_data;
    if (!last || !last->extendable || last->stream.segment != segment) return;

    OutputStream& out = state.output;
    const std::uint32_t repeat_count = out.u32_at(last->first_repeat_count);
    const std::uint32_t repetitions = repeat_count == 0 ? 1 : repeat_count;
    const std::uint32_t repetition_size = last->iterated_size / repetitions;
    if (repetition_size == 0) fail_invalid_input();  // a repetition without bytes covers nothing
    const std::uint32_t gap_repetitions = gap / repetition_size;
    if (gap_repetitions < 0x10000 || repetitions >= 0x10000) return;

    out.set_u32(last->first_repeat_count, repeat_count + (gap_repetitions & 0xFFFF0000u));
    state.segments.data_size[segment] += gap & 0xFFFF0000u;
}

}  // namespace

void fill_segment_gap(ConversionState& state, std::uint16_t segment, std::uint32_t offset) {
    std::uint32_t& data_size = state.segments.data_size[segment];
    extend_last_iterated_record(state, segment, offset - data_size);
    if (data_size < offset) {
        write_gap_fill(state.output, segment, data_size, offset - data_size);
        data_size = offset;
    }
}

}  // namespace kavro
