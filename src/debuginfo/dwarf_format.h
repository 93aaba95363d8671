/*
 * Supplies the numbers that the entry reader and the model builder switch on. Some of them also
 * enter into arithmetic: the reader derives the byte widths of several forms from their distance
 * to the first of their run, so the values are part of its logic and not mere labels.
 */
#pragma once
// The DWARF values the reader knows by name: entry tags, attributes, forms, base
// type encodings, calling conventions and the location operations a member's
// offset is written with.
#include <cstdint>

namespace kavro::debuginfo::dwarf {

// DwarfModelBuilder::enter() has a case for each of these tags. An entry with another tag adds
// nothing itself, but its children are still walked.
enum Tag : std::uint16_t {
    kTagArrayType = 0x01,
    kTagClassType = 0x02,
    kTagEnumerationType = 0x04,
    kTagFormalParameter = 0x05,
    kTagMember = 0x0d,
    kTagPointerType = 0x0f,
    kTagReferenceType = 0x10,
    kTagCompileUnit = 0x11,
    kTagStructureType = 0x13,
    kTagSubroutineType = 0x15,
    kTagTypedef = 0x16,
    kTagUnionType = 0x17,
    kTagUnspecifiedParameters = 0x18,
    kTagInheritance = 0x1c,
    kTagSubrangeType = 0x21,
    kTagBaseType = 0x24,
    kTagConstType = 0x26,
    kTagEnumerator = 0x28,
    kTagSubprogram = 0x2e,
    kTagVariable = 0x34,
    kTagVolatileType = 0x35,
    kTagRestrictType = 0x37,
    kTagNamespace = 0x39,
    kTagPartialUnit = 0x3c,
    kTagRvalueReferenceType = 0x42,
    kTagAtomicType = 0x47,
    kTagImmutableType = 0x4b,
};

// Sibling, inline and addr_base have no case in EntryReader::read_attribute(): their values are
// consumed by form and dropped.
enum Attribute : std::uint16_t {
    kAtSibling = 0x01,
    kAtLocation = 0x02,
    kAtName = 0x03,
    kAtByteSize = 0x0b,
    kAtBitOffset = 0x0c,
    kAtBitSize = 0x0d,
    kAtLowPc = 0x11,
    kAtConstValue = 0x1c,
    kAtInline = 0x20,
    kAtLowerBound = 0x22,
    kAtUpperBound = 0x2f,
    kAtAbstractOrigin = 0x31,
    kAtCount = 0x37,
    kAtDataMemberLocation = 0x38,
    kAtDeclaration = 0x3c,
    kAtEncoding = 0x3e,
    kAtExternal = 0x3f,
    kAtCompletedDeclaration = 0x47,  // a definition's declaration
    kAtType = 0x49,
    kAtRanges = 0x55,
    kAtCallingConvention = 0x36,
    kAtEntryPc = 0x52,
    kAtDataBitOffset = 0x6b,
    kAtLinkageName = 0x6e,
    kAtStrOffsetsBase = 0x72,
    kAtAddrBase = 0x73,
    kAtMipsLinkageName = 0x2007,
    kAtGnuVector = 0x2107,
};

// A form added here also needs a case in EntryReader::read_attribute(), which refuses forms whose
// size it does not know.
enum Form : std::uint16_t {
    kFormAddr = 0x01,
    kFormBlock2 = 0x03,
    kFormBlock4 = 0x04,
    kFormData2 = 0x05,
    kFormData4 = 0x06,
    kFormData8 = 0x07,
    kFormString = 0x08,
    kFormBlock = 0x09,
    kFormBlock1 = 0x0a,
    kFormData1 = 0x0b,
    kFormFlag = 0x0c,
    kFormSdata = 0x0d,
    kFormStrp = 0x0e,
    kFormUdata = 0x0f,
    kFormRefAddr = 0x10,
    // The reader computes 1 << (form - kFormRef1) as the width, so these four must stay
    // consecutive and in this order.
    kFormRef1 = 0x11,
    kFormRef2 = 0x12,
    kFormRef4 = 0x13,
    kFormRef8 = 0x14,
    kFormRefUdata = 0x15,
    kFormIndirect = 0x16,
    kFormSecOffset = 0x17,
    kFormExprloc = 0x18,
    kFormFlagPresent = 0x19,
    kFormStrx = 0x1a,
    kFormAddrx = 0x1b,
    kFormRefSup4 = 0x1c,
    kFormStrpSup = 0x1d,
    kFormData16 = 0x1e,
    kFormLineStrp = 0x1f,
    kFormRefSig8 = 0x20,
    kFormImplicitConst = 0x21,
    kFormLoclistx = 0x22,
    kFormRnglistx = 0x23,
    kFormRefSup8 = 0x24,
    // Consecutive by width, 1 to 4 bytes, like the kFormAddrx run below; the reader subtracts the
    // first of the run.
    kFormStrx1 = 0x25,
    kFormStrx2 = 0x26,
    kFormStrx3 = 0x27,
    kFormStrx4 = 0x28,
    kFormAddrx1 = 0x29,
    kFormAddrx2 = 0x2a,
    kFormAddrx3 = 0x2b,
    kFormAddrx4 = 0x2c,
    // GNU extensions outside the standard's numbering. The index forms are ULEB128 like strx and
    // addrx, and the two alt forms are read as 4-byte offsets.
    kFormGnuAddrIndex = 0x1f01,
    kFormGnuStrIndex = 0x1f02,
    kFormGnuRefAlt = 0x1f20,
    kFormGnuStrpAlt = 0x1f21,
};

enum Encoding : std::uint8_t {
    kAteBoolean = 0x02,
    kAteFloat = 0x04,
    kAteSigned = 0x05,
    kAteSignedChar = 0x06,
    kAteUnsigned = 0x07,
    kAteUnsignedChar = 0x08,
    kAteUtf = 0x10,
};

// Codes from the vendor range. All are above 0x7F, so they must be compared as unsigned bytes:
// 0xb1 is 177, while as a signed byte it would be -79.
enum CallingConvention : std::uint8_t {
    kCcBorlandStdcall = 0xb1,
    kCcBorlandMsfastcall = 0xb3,
    kCcBorlandThiscall = 0xb5,
    kCcLlvmVectorcall = 0xc0,
};

// Units of version 5 say what they are.
enum UnitType : std::uint8_t {
    // For versions 2 to 4 read_unit_header() fills in kUnitCompile itself, as their headers hold
    // no such byte.
    kUnitCompile = 0x01,
    kUnitType = 0x02,
    kUnitPartial = 0x03,
    kUnitSkeleton = 0x04,
    kUnitSplitCompile = 0x05,
    kUnitSplitType = 0x06,
};

// Both operations take one ULEB128 operand, which lets the reader treat either as a member's
// offset.
inline constexpr std::uint8_t kOpConstu = 0x10;
inline constexpr std::uint8_t kOpPlusUconst = 0x23;

}  // namespace kavro::debuginfo::dwarf
