/*
 * Finds the 4 data bytes a fixup relocates and changes them in the output.
 */
#include "fixups/fixup_location.h"

#include "omf/failure.h"

namespace kavro {

FixupLocation locate_fixup(const LastDataRecord& last_data, std::uint32_t data_offset) {
    // No failure yet: only a fixup that must change the data needs a location.
    if (!last_data.present) return {};
    if (last_data.data_end < last_data.data_start) fail_invalid_input();
    const std::size_t data_length = last_data.data_end - last_data.data_start;
    // Testing for 4 bytes first keeps the subtraction from wrapping; 10 data bytes allow offsets
    // up to 6.
    if (data_length < 4 || data_offset > data_length - 4) fail_invalid_input();
    return {true, last_data.data_start + data_offset};
}

void add_at_location(OutputStream& output, const FixupLocation& location, std::uint32_t value) {
    if (!location.known) fail_invalid_input();
    output.set_u32(location.position, output.u32_at(location.position) + value);
}

void store_at_location(OutputStream& output, const FixupLocation& location,
                       std::uint32_t value) {
    if (!location.known) fail_invalid_input();
    output.set_u32(location.position, value);
}

}  // namespace kavro
