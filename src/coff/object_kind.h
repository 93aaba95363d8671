#pragma once
// What the first bytes of an input say it is: a COFF object for 32-bit x86 in the
// ordinary or the large ("bigobj") layout, or anything else, which is read as an
// OMF module. COFF objects that cannot be converted end the run here with a
// message that says why.
#include <cstddef>
#include <cstdint>

namespace kavro::coff {

inline constexpr const char kOtherProcessorMessage[] =
    "KAVRO: The input is a COFF object for another processor; only 32-bit x86 objects can be "
    "converted.\n";
inline constexpr const char kWholeProgramMessage[] =
    "KAVRO: The input is a whole-program-optimisation object; compile it without /GL.\n";

enum class ObjectKind { not_coff, coff, coff_bigobj };

ObjectKind detect_object_kind(const std::uint8_t* data, std::size_t size);

// Whether the first bytes are those of a COFF object, or a short import, for
// another processor: what detect_object_kind refuses with kOtherProcessorMessage.
// A library searched for names passes over such members, as a linker does.
bool for_other_processor(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::coff
