#pragma once
// The declared length of a segment: the 4-byte segment length inside its SEGDEF
// record in the output. Placed communals and COMDATs are appended at it, one after
// the other behind the segment's own data, and grow it.
#include <cstdint>

#include "conversion/segment_table.h"
#include "omf/output_stream.h"

namespace kavro {

// A segment that no SEGDEF defined is invalid input.
std::uint32_t declared_length(const SegmentTable& segments, const OutputStream& out,
                              std::uint32_t segment);

// Adds `count` bytes (unsigned 32-bit, wrapping). A changed length leaves the
// SEGDEF's checksum wrong, so its checksum byte becomes 0, "not computed".
void grow_declared_length(const SegmentTable& segments, OutputStream& out, std::uint32_t segment,
                          std::uint32_t count);

}  // namespace kavro
