/*
 * Reads and raises a segment's length in place, inside the SEGDEF bytes already in the output, at
 * positions the segment table holds.
 */
#include "data/declared_length.h"

namespace kavro {

std::uint32_t declared_length(const SegmentTable& segments, const OutputStream& out,
                              std::uint32_t segment) {
    return out.u32_at(segments.length_field_of(segment));
}

void grow_declared_length(const SegmentTable& segments, OutputStream& out, std::uint32_t segment,
                          std::uint32_t count) {
    // Looked up before the zero test, so an undefined segment is rejected even when count is 0.
    const std::size_t length_field = segments.length_field_of(segment);
    if (count == 0) return;  // the field, and so the checksum, stay as they are
    out.set_u32(length_field, out.u32_at(length_field) + count);
    out.set_byte(segments.checksum_field_of(segment), 0);
}

}  // namespace kavro
