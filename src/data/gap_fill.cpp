#include "data/gap_fill.h"

#include "omf/data_record.h"

namespace kavro {

void write_gap_fill(OutputStream& out, std::uint16_t segment, std::uint32_t gap_start,
                    std::uint32_t gap_length) {
    const std::size_t length_field = begin_data_record(out, kLidata32, segment, gap_start);
    out.u32(gap_length);  // the gap, as repetitions of the one zero byte below
    out.u16(1);
    out.u32(1);
    out.u16(0);
    out.u8(1);
    out.u8(0x00);
    out.close_record(length_field);
}

}  // namespace kavro
