#pragma once
// Record types, each named once. Where a record kind has two types, the odd one
// carries 32-bit fields (offsets, lengths, repeat counts) and the even one 16-bit
// fields.
#include <cstdint>

namespace kavro {

enum RecordType : std::uint8_t {
    kTheadr = 0x80,
    kLheadr = 0x82,
    kComent = 0x88,
    kModend16 = 0x8A,
    kModend32 = 0x8B,
    kExtdef = 0x8C,
    kPubdef16 = 0x90,
    kPubdef32 = 0x91,
    kLnames = 0x96,
    kSegdef16 = 0x98,
    kSegdef32 = 0x99,
    kGrpdef = 0x9A,
    kFixupp16 = 0x9C,
    kFixupp32 = 0x9D,
    kLedata16 = 0xA0,
    kLedata32 = 0xA1,
    kLidata16 = 0xA2,
    kLidata32 = 0xA3,
    kComdef = 0xB0,
    kLextdef16 = 0xB4,
    kLextdef32 = 0xB5,
    kLpubdef16 = 0xB6,
    kLpubdef32 = 0xB7,
    kLcomdef = 0xB8,
    kCextdef = 0xBC,
    kComdat16 = 0xC2,
    kComdat32 = 0xC3,
    kLinsym16 = 0xC4,
    kLinsym32 = 0xC5,
    kLlnames = 0xCA,
    // The header and end records of an OMF library, around its modules.
    kLibraryHeader = 0xF0,
    kLibraryEnd = 0xF1,
};

// Bytes of the offset field of a record of `type` (PUBDEF, LEDATA, LIDATA, COMDAT):
// 4 for the 32-bit type, 2 for the 16-bit one.
inline unsigned offset_width_of(std::uint8_t type) { return (type & 1) != 0 ? 4 : 2; }

}  // namespace kavro
