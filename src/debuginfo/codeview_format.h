#pragma once
// Field values of CodeView debug information as objects carry it: the section
// signature, the type-record (leaf) kinds, the built-in type indices, the symbol
// record kinds and the subsection kinds that the reader takes.
#include <cstdint>

namespace kavro::debuginfo::codeview {

// Both sections start with this signature (the C13 layout).
inline constexpr std::uint32_t kSignature = 4;

// Type indices from here on name the records of the type section in turn; the
// ones below are built-in types.
inline constexpr std::uint32_t kFirstRecordIndex = 0x1000;

// Type records.
inline constexpr std::uint16_t kModifier = 0x1001;
inline constexpr std::uint16_t kPointer = 0x1002;
inline constexpr std::uint16_t kProcedure = 0x1008;
inline constexpr std::uint16_t kMemberFunction = 0x1009;
inline constexpr std::uint16_t kArgumentList = 0x1201;
inline constexpr std::uint16_t kFieldList = 0x1203;
inline constexpr std::uint16_t kBitField = 0x1205;
inline constexpr std::uint16_t kArray = 0x1503;
inline constexpr std::uint16_t kClass = 0x1504;
inline constexpr std::uint16_t kStructure = 0x1505;
inline constexpr std::uint16_t kUnion = 0x1506;
inline constexpr std::uint16_t kEnum = 0x1507;
inline constexpr std::uint16_t kPrecompiled = 0x1509;
inline constexpr std::uint16_t kTypeServer = 0x1501;
inline constexpr std::uint16_t kTypeServer2 = 0x1515;
inline constexpr std::uint16_t kFunctionId = 0x1601;
inline constexpr std::uint16_t kMemberFunctionId = 0x1602;

// Subrecords of a field list.
inline constexpr std::uint16_t kBaseClass = 0x1400;
inline constexpr std::uint16_t kVirtualBaseClass = 0x1401;
inline constexpr std::uint16_t kIndirectVirtualBaseClass = 0x1402;
inline constexpr std::uint16_t kFieldListContinuation = 0x1404;
inline constexpr std::uint16_t kVirtualFunctionTable = 0x1409;
inline constexpr std::uint16_t kEnumerate = 0x1502;
inline constexpr std::uint16_t kMember = 0x150D;
inline constexpr std::uint16_t kStaticMember = 0x150E;
inline constexpr std::uint16_t kOverloadedMethod = 0x150F;
inline constexpr std::uint16_t kNestedType = 0x1510;
inline constexpr std::uint16_t kOneMethod = 0x1511;
// Bytes from here up pad a subrecord to the next one; the low nibble counts them.
inline constexpr std::uint8_t kPadding = 0xF0;

// Numeric leaves: a value below kNumeric is the number itself; from it on, the
// leaf kind and then the number.
inline constexpr std::uint16_t kNumeric = 0x8000;
inline constexpr std::uint16_t kNumericChar = 0x8000;
inline constexpr std::uint16_t kNumericShort = 0x8001;
inline constexpr std::uint16_t kNumericUShort = 0x8002;
inline constexpr std::uint16_t kNumericLong = 0x8003;
inline constexpr std::uint16_t kNumericULong = 0x8004;
inline constexpr std::uint16_t kNumericQuad = 0x8009;
inline constexpr std::uint16_t kNumericUQuad = 0x800A;
inline constexpr std::uint16_t kNumericOct = 0x8017;
inline constexpr std::uint16_t kNumericUOct = 0x8018;

// Properties of structures, unions and enums.
inline constexpr std::uint16_t kPropertyForwardReference = 0x0080;
inline constexpr std::uint16_t kPropertyUniqueName = 0x0200;

// Pointer attributes: the mode (bits 5 to 7) and the size (bits 13 to 18).
inline constexpr unsigned kPointerModeShift = 5;
inline constexpr std::uint32_t kPointerModeMask = 0x7;
inline constexpr std::uint32_t kPointerModeMemberData = 2;
inline constexpr std::uint32_t kPointerModeMemberFunction = 3;
inline constexpr unsigned kPointerSizeShift = 13;
inline constexpr std::uint32_t kPointerSizeMask = 0x3F;

// Calling conventions of a procedure record.
inline constexpr std::uint8_t kCallNearC = 0x00;
inline constexpr std::uint8_t kCallNearFast = 0x04;
inline constexpr std::uint8_t kCallNearStd = 0x07;
inline constexpr std::uint8_t kCallThis = 0x0B;
inline constexpr std::uint8_t kCallNearVector = 0x18;

// Built-in type indices: the type in the low byte, the pointer mode in bits 8 to 11.
inline constexpr std::uint32_t kSimpleKindMask = 0xFF;
inline constexpr unsigned kSimpleModeShift = 8;
inline constexpr std::uint32_t kSimpleModeMask = 0xF;
inline constexpr std::uint32_t kSimpleModeDirect = 0;
inline constexpr std::uint32_t kSimpleModeNear32 = 4;
inline constexpr std::uint32_t kSimpleModeNear64 = 6;
inline constexpr std::uint32_t kNoType = 0x00;
inline constexpr std::uint32_t kVoid = 0x03;
inline constexpr std::uint32_t kHResult = 0x08;
inline constexpr std::uint32_t kSignedChar = 0x10;
inline constexpr std::uint32_t kShort = 0x11;
inline constexpr std::uint32_t kLong = 0x12;
inline constexpr std::uint32_t kQuad = 0x13;
inline constexpr std::uint32_t kOct = 0x14;
inline constexpr std::uint32_t kUnsignedChar = 0x20;
inline constexpr std::uint32_t kUnsignedShort = 0x21;
inline constexpr std::uint32_t kUnsignedLong = 0x22;
inline constexpr std::uint32_t kUnsignedQuad = 0x23;
inline constexpr std::uint32_t kUnsignedOct = 0x24;
inline constexpr std::uint32_t kBool8 = 0x30;
inline constexpr std::uint32_t kBool16 = 0x31;
inline constexpr std::uint32_t kBool32 = 0x32;
inline constexpr std::uint32_t kBool64 = 0x33;
inline constexpr std::uint32_t kReal32 = 0x40;
inline constexpr std::uint32_t kReal64 = 0x41;
inline constexpr std::uint32_t kReal80 = 0x42;
inline constexpr std::uint32_t kReal128 = 0x43;
inline constexpr std::uint32_t kReal16 = 0x46;
inline constexpr std::uint32_t kInt8 = 0x68;
inline constexpr std::uint32_t kUInt8 = 0x69;
inline constexpr std::uint32_t kPlainChar = 0x70;
inline constexpr std::uint32_t kWideChar = 0x71;
inline constexpr std::uint32_t kInt16 = 0x72;
inline constexpr std::uint32_t kUInt16 = 0x73;
inline constexpr std::uint32_t kInt32 = 0x74;
inline constexpr std::uint32_t kUInt32 = 0x75;
inline constexpr std::uint32_t kInt64 = 0x76;
inline constexpr std::uint32_t kUInt64 = 0x77;
inline constexpr std::uint32_t kInt128 = 0x78;
inline constexpr std::uint32_t kUInt128 = 0x79;
inline constexpr std::uint32_t kChar16 = 0x7A;
inline constexpr std::uint32_t kChar32 = 0x7B;
inline constexpr std::uint32_t kChar8 = 0x7C;

// Subsections of the symbol section.
inline constexpr std::uint32_t kSubsectionSymbols = 0xF1;
inline constexpr std::uint32_t kSubsectionIgnore = 0x80000000;

// Symbol records.
inline constexpr std::uint16_t kScopeEnd = 0x0006;
inline constexpr std::uint16_t kThunk = 0x1102;
inline constexpr std::uint16_t kBlock = 0x1103;
inline constexpr std::uint16_t kWith = 0x1104;
inline constexpr std::uint16_t kRegister = 0x1106;
inline constexpr std::uint16_t kUserDefinedType = 0x1108;
inline constexpr std::uint16_t kFramePointerRelative = 0x110B;
inline constexpr std::uint16_t kLocalData = 0x110C;
inline constexpr std::uint16_t kGlobalData = 0x110D;
inline constexpr std::uint16_t kLocalProcedure = 0x110F;
inline constexpr std::uint16_t kGlobalProcedure = 0x1110;
inline constexpr std::uint16_t kRegisterRelative = 0x1111;
inline constexpr std::uint16_t kSeparatedCode = 0x1132;
inline constexpr std::uint16_t kLocal = 0x113E;
inline constexpr std::uint16_t kLocalProcedureId = 0x1146;
inline constexpr std::uint16_t kGlobalProcedureId = 0x1147;
inline constexpr std::uint16_t kInlineSite = 0x114D;
inline constexpr std::uint16_t kInlineSiteEnd = 0x114E;
inline constexpr std::uint16_t kProcedureIdEnd = 0x114F;
inline constexpr std::uint16_t kLocalProcedureDpc = 0x1155;
inline constexpr std::uint16_t kLocalProcedureDpcId = 0x1156;
inline constexpr std::uint16_t kInlineSite2 = 0x115D;

// The flag of a local symbol that makes it a parameter.
inline constexpr std::uint16_t kLocalIsParameter = 0x0001;

}  // namespace kavro::debuginfo::codeview
