#pragma once
// Messages of the fixup conversion. The three that carry an output offset are
// printed per import reference (a large module prints millions of them), so they
// are formatted by hand, with printf's results for %#x, %u and %02X.
#include <cstddef>
#include <cstdint>

#include "conversion/text_sink.h"

namespace kavro {

inline constexpr const char kThreadRemovedMessage[] =
    "KAVRO: Thread subrecord found and removed.\n";
inline constexpr const char kNonOffset32RemovedMessage[] =
    "KAVRO: Non Offset32 fixups removed.\n";
inline constexpr const char kNonOffset32IgnoredMessage[] =
    "KAVRO: Non Offset32 fixups ignored.\n";
inline constexpr const char kIteratedDataFixupMessage[] =
    "KAVRO: Fixup for LIDAXX found. Next KAVRO versions may support conversion.\n";

// "KAVRO: New file offset %#x: %u Code byte change: %02X -> %02X.\n"
void report_code_byte_change(TextSink& sink, std::size_t offset, unsigned byte_number,
                             std::uint8_t old_byte, std::uint8_t new_byte);
// "KAVRO: New file offset %#x: ^-> Fixup byte change: %02X -> %02X.\n"
void report_fixup_byte_change(TextSink& sink, std::size_t offset, std::uint8_t old_byte,
                              std::uint8_t new_byte);
// "KAVRO: New file offset %#x: Import pointer reference not rewritten.\n"
void report_import_not_rewritten(TextSink& sink, std::size_t offset);

}  // namespace kavro
