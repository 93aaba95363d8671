#pragma once
// Values of single fields that records of several kinds share, named once: the
// classes of COMENT records, the flags of COMDAT records, the attribute bits of
// SEGDEF records and the data types of communals.
#include <cstdint>

namespace kavro {

// COMENT: the comment class, and the subtype of a DLL-support comment.
inline constexpr std::uint8_t kDefaultLibraryClass = 0x9F;
inline constexpr std::uint8_t kDllSupportClass = 0xA0;
inline constexpr std::uint8_t kExportDefinitionSubtype = 0x02;

// COMDAT: the flags byte.
inline constexpr std::uint8_t kComdatContinuation = 0x01;
inline constexpr std::uint8_t kComdatIterated = 0x02;
inline constexpr std::uint8_t kComdatLocal = 0x04;

// SEGDEF: the B bit of the attribute byte (a 64 KiB or 4 GiB segment).
inline constexpr std::uint8_t kSegdefBigBit = 0x02;

// COMDEF: the data types of a FAR and a NEAR communal.
inline constexpr std::uint8_t kFarCommunal = 0x61;
inline constexpr std::uint8_t kNearCommunal = 0x62;

}  // namespace kavro
