#pragma once
// Gap-fill record: a 32-bit LIDATA that stands for a run of zero bytes, written
// where a data record starts beyond what its segment (or placed communal, or
// COMDAT) holds so far. Its layout never changes: only the segment index, the
// offset and the outer repeat count vary.
#include <cstdint>

#include "omf/output_stream.h"

namespace kavro {

void write_gap_fill(OutputStream& out, std::uint16_t segment, std::uint32_t gap_start,
                    std::uint32_t gap_length);

}  // namespace kavro
