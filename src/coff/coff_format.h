#pragma once
// Field values of COFF object files for Windows: machines, section flags, symbol
// storage classes, COMDAT selections and i386 relocation types.
#include <cstdint>

namespace kavro::coff {

inline constexpr std::uint16_t kMachineI386 = 0x014C;

// Section characteristics.
inline constexpr std::uint32_t kSectionCode = 0x00000020;
inline constexpr std::uint32_t kSectionInitialisedData = 0x00000040;
inline constexpr std::uint32_t kSectionUninitialisedData = 0x00000080;
inline constexpr std::uint32_t kSectionLinkInfo = 0x00000200;
inline constexpr std::uint32_t kSectionLinkRemove = 0x00000800;
inline constexpr std::uint32_t kSectionComdat = 0x00001000;
inline constexpr std::uint32_t kSectionAlignMask = 0x00F00000;
inline constexpr unsigned kSectionAlignShift = 20;
inline constexpr std::uint32_t kSectionRelocationOverflow = 0x01000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

// Special section numbers of symbols.
inline constexpr std::int32_t kSymbolUndefined = 0;
inline constexpr std::int32_t kSymbolAbsolute = -1;

// Storage classes.
inline constexpr std::uint8_t kClassExternal = 2;
inline constexpr std::uint8_t kClassStatic = 3;
inline constexpr std::uint8_t kClassFile = 103;
inline constexpr std::uint8_t kClassWeakExternal = 105;

// COMDAT selections, from the section definition of a COMDAT section.
inline constexpr std::uint8_t kSelectNoDuplicates = 1;
inline constexpr std::uint8_t kSelectAny = 2;
inline constexpr std::uint8_t kSelectSameSize = 3;
inline constexpr std::uint8_t kSelectExactMatch = 4;
inline constexpr std::uint8_t kSelectAssociative = 5;
inline constexpr std::uint8_t kSelectLargest = 6;

// The two i386 relocations that code and data carry.
inline constexpr std::uint16_t kRelocationDir32 = 0x0006;
inline constexpr std::uint16_t kRelocationRel32 = 0x0014;
// Image-relative, section-index and section-relative relocations, which OMF
// cannot state.
inline constexpr std::uint16_t kRelocationDir32Nb = 0x0007;
inline constexpr std::uint16_t kRelocationSection = 0x000A;
inline constexpr std::uint16_t kRelocationSecRel = 0x000B;

}  // namespace kavro::coff
