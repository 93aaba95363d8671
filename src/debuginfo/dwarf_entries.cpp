/*
 * Decodes unit headers and then the entries of a unit, one next() call at a time. A code selects
 * the abbreviation, whose list of attributes drives read_attribute(): the form decides how many
 * bytes are consumed and gives a typed value, and the attribute's name decides which field of the
 * entry takes it. Strings are kept as a form and an offset or index, and string() looks the text
 * up later. Reading is strictly sequential, so a form read with the wrong size would shift
 * everything after it in the unit.
 */
#include "debuginfo/dwarf_entries.h"

#include "bytes/failure.h"
#include "debuginfo/dwarf_format.h"

namespace kavro::debuginfo {

using namespace dwarf;

namespace {

constexpr std::uint32_t k64BitFormat = 0xFFFFFFFF;
constexpr std::uint32_t kReservedLengths = 0xFFFFFFF0;
constexpr unsigned kIndirectionLimit = 4;

// A value as its form gives it, before the attribute says what it means.
struct Value {
    // `other` marks a value whose bytes were consumed but not kept; an attribute that asks for a
    // particular kind ignores it.
    enum class Kind : std::uint8_t { none, constant, flag, reference, string, block, other };
    Kind kind = Kind::none;
    Constant constant;
    bool flag = false;
    Reference reference;
    StringField string;
    const std::uint8_t* block = nullptr;
    std::size_t block_size = 0;
};

Value constant_value(std::uint64_t bits, unsigned width, bool is_signed) {
    Value value;
    value.kind = Value::Kind::constant;
    value.constant = Constant{true, is_signed, width, bits};
    return value;
}

// The size is compared as 64 bits before it is narrowed, so a huge length cannot be cut down to
// one that seems to fit.
Value block_value(ByteReader& reader, std::uint64_t size) {
    if (size > reader.remaining()) fail_invalid_input();
    Value value;
    value.kind = Value::Kind::block;
    value.block_size = static_cast<std::size_t>(size);
    value.block = reader.bytes(value.block_size);
    return value;
}

// The number is an offset into a string section or an index into the string offsets table,
// depending on the form; string() tells them apart.
Value string_value(std::uint16_t form, std::uint64_t index) {
    Value value;
    value.kind = Value::Kind::string;
    value.string.form = form;
    value.string.value = index;
    return value;
}

Value elsewhere_value() {
    Value value;
    value.kind = Value::Kind::reference;
    value.reference.state = Reference::State::elsewhere;
    return value;
}

// Starts at the last byte, which is the most significant: bytes 34 12 with width 2 give 0x12, then
// 0x1234. It also serves the 3-byte forms.
std::uint64_t little_endian(const std::uint8_t* bytes, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned k = width; k-- > 0;) value = (value << 8) | bytes[k];
    return value;
}

// A member's offset as a location expression: DW_OP_plus_uconst (or DW_OP_constu)
// and its operand, as compilers write it; anything else is not a fixed offset.
bool expression_offset(const Value& value, std::uint64_t& offset) {
    ByteReader reader(value.block, 0, value.block_size);
    if (reader.at_end()) return false;
    const std::uint8_t op = reader.u8();
    if (op != kOpPlusUconst && op != kOpConstu) return false;
    offset = reader.uleb128();
    // The operand has to end the block, since a further operation could change the result. The
    // bytes 23 08 give offset 8; the same bytes followed by another operation give no fixed
    // offset.
    return reader.at_end();
}

// A value of another kind leaves the field absent, as if the entry did not have the attribute.
void set_constant(Constant& field, const Value& value) {
    if (value.kind == Value::Kind::constant) field = value.constant;
}

}  // namespace

// Only the widths 1 to 7 can need extension. With width 1 and bits 0xFF the shift is 56, and
// shifting up and back arithmetically gives -1 for a signed type; for an unsigned one the result
// stays 255. LEB128 values and 8-byte ones already fill all 64 bits.
std::int64_t Constant::value(bool signed_type) const {
    if (is_signed || width == 0 || width >= 8 || !signed_type) return static_cast<std::int64_t>(bits);
    const unsigned shift = 64 - 8 * width;
    return static_cast<std::int64_t>(bits << shift) >> shift;
}

UnitHeader read_unit_header(const SectionView& info, std::size_t offset) {
    ByteReader reader = info.reader(offset);
    UnitHeader unit;
    unit.offset = offset;
    const std::uint32_t length = reader.u32();
    if (length >= kReservedLengths || length == k64BitFormat) fail_invalid_input();
    if (length > reader.remaining()) fail_invalid_input();
    // The length does not count its own four bytes, so the end is measured from the position after
    // them.
    unit.end = reader.position() + length;
    // From here on the reader stops at the unit's end, so a short unit cannot borrow header bytes
    // from the next one.
    reader = info.reader(reader.position(), unit.end);
    unit.version = reader.u16();
    if (unit.version < 2 || unit.version > 5) fail_invalid_input();
    if (unit.version >= 5) {
        unit.unit_type = reader.u8();
        unit.address_size = reader.u8();
        // Version 5 puts the address size before the abbreviation offset; the older versions have
        // them the other way round.
        unit.abbrev_offset = info.offset_field(reader, 4);
        // Skeleton and split compile units carry an 8-byte id here. Type units carry an 8-byte
        // signature and a 4-byte type offset. They must be skipped for first_entry to land on the
        // first entry.
        if (unit.unit_type == kUnitSkeleton || unit.unit_type == kUnitSplitCompile) reader.skip(8);
        if (unit.unit_type == kUnitType || unit.unit_type == kUnitSplitType) reader.skip(12);
    } else {
        unit.unit_type = kUnitCompile;
        unit.abbrev_offset = info.offset_field(reader, 4);
        unit.address_size = reader.u8();
    }
    if (unit.address_size != 4 && unit.address_size != 8) fail_invalid_input();
    unit.first_entry = reader.position();
    return unit;
}

// The reader keeps references to all three arguments, so they must outlive it. Its range ends with
// the unit, whatever the entries claim.
EntryReader::EntryReader(const DwarfSections& sections, const UnitHeader& unit,
                         const AbbreviationTable& abbreviations)
    : sections_(sections),
      unit_(unit),
      abbreviations_(abbreviations),
      reader_(sections.info.reader(unit.first_entry, unit.end)) {}

bool EntryReader::next(Entry& entry) {
    // Taken before the code is read: this is the offset by which other entries refer to this one.
    const std::size_t offset = reader_.position();
    const std::uint64_t code = reader_.uleb128();
    if (code == 0) return false;
    const Abbreviation& abbreviation = abbreviations_.find(code);
    // Clears what the previous entry left, as a caller may pass the same object again. A null
    // entry returns earlier and leaves the object untouched.
    entry = Entry{};
    entry.offset = offset;
    entry.tag = abbreviation.tag;
    entry.children = abbreviation.children;
    for (const AttributeEncoding& attribute : abbreviations_.attributes(abbreviation))
        read_attribute(attribute, attribute.form, entry, 0);
    return true;
}

// The first switch must consume exactly the bytes of the form, also for attributes that the second
// switch drops. `form` is passed apart from the attribute because an indirect form replaces it.
void EntryReader::read_attribute(const AttributeEncoding& attribute, std::uint16_t form, Entry& entry,
                                 unsigned depth) {
    ByteReader& r = reader_;
    const unsigned address_size = unit_.address_size;
    Value value;
    switch (form) {
    case kFormAddr: r.skip(address_size); value.kind = Value::Kind::other; break;
    case kFormAddrx1: case kFormAddrx2: case kFormAddrx3: case kFormAddrx4:
        r.skip(std::size_t{form} - kFormAddrx1 + 1);
        value.kind = Value::Kind::other;
        break;
    case kFormAddrx: case kFormGnuAddrIndex: case kFormLoclistx: case kFormRnglistx:
        r.uleb128();
        value.kind = Value::Kind::other;
        break;
    case kFormBlock1: value = block_value(r, r.u8()); break;
    case kFormBlock2: value = block_value(r, r.u16()); break;
    case kFormBlock4: value = block_value(r, r.u32()); break;
    case kFormBlock: case kFormExprloc: value = block_value(r, r.uleb128()); break;
    case kFormData1: value = constant_value(r.u8(), 1, false); break;
    case kFormData2: value = constant_value(r.u16(), 2, false); break;
    case kFormData4: value = constant_value(r.u32(), 4, false); break;
    case kFormData8: value = constant_value(r.u64(), 8, false); break;
    case kFormData16: r.skip(16); value.kind = Value::Kind::other; break;
    case kFormSdata: value = constant_value(static_cast<std::uint64_t>(r.sleb128()), 0, true); break;
    case kFormUdata: value = constant_value(r.uleb128(), 0, false); break;
    // The value sits in the abbreviation, so the entry itself has no bytes for it.
    case kFormImplicitConst:
        value = constant_value(static_cast<std::uint64_t>(attribute.implicit_const), 0, true);
        break;
    // Given as a constant so that set_constant() accepts it for the string offsets base. Four
    // bytes are enough because read_unit_header() refuses the 64-bit format.
    case kFormSecOffset: value = constant_value(sections_.info.offset_field(r, 4), 0, false); break;
    case kFormFlag: value.kind = Value::Kind::flag; value.flag = r.u8() != 0; break;
    case kFormFlagPresent: value.kind = Value::Kind::flag; value.flag = true; break;
    case kFormString:
        value.kind = Value::Kind::string;
        value.string.form = kFormString;
        value.string.text = read_string(r);
        break;
    case kFormStrp: case kFormLineStrp:
        value = string_value(form, sections_.info.offset_field(r, 4));
        break;
    // All the indexed forms are stored as kFormStrx, so string() needs only one case for them.
    case kFormStrx: case kFormGnuStrIndex: value = string_value(kFormStrx, r.uleb128()); break;
    case kFormStrx1: case kFormStrx2: case kFormStrx3: case kFormStrx4: {
        // The forms are numbered in a row: kFormStrx3 is 0x27, and 0x27 - 0x25 + 1 gives 3 bytes.
        const unsigned width = form - kFormStrx1 + 1;
        value = string_value(kFormStrx, little_endian(r.bytes(width), width));
        break;
    }
    case kFormStrpSup: case kFormGnuStrpAlt: r.skip(4); value.kind = Value::Kind::other; break;
    case kFormRef1: case kFormRef2: case kFormRef4: case kFormRef8: case kFormRefUdata: {
        std::uint64_t relative = 0;
        if (form == kFormRefUdata) relative = r.uleb128();
        else {
            // kFormRef1 to kFormRef8 are numbered in a row and double in width: kFormRef4 is two
            // past kFormRef1, so 1 << 2 gives 4 bytes.
            const unsigned width = 1u << (form - kFormRef1);
            relative = little_endian(r.bytes(width), width);
        }
        // These references count from the unit's header, not from its first entry: 0x2A in a unit
        // at 0x100 means 0x12A in the section. One that leaves the unit is malformed.
        if (relative >= unit_.end - unit_.offset) fail_invalid_input();
        value.kind = Value::Kind::reference;
        value.reference = {Reference::State::here, unit_.offset + relative};
        break;
    }
    case kFormRefAddr: {
        // Version 2 writes this reference as wide as an address, later versions as wide as a
        // section offset. Unlike the forms above it counts from the start of the section, so it
        // can name an entry of another unit.
        const std::uint64_t offset =
            sections_.info.offset_field(r, unit_.version == 2 ? address_size : 4);
        if (offset >= sections_.info.size()) fail_invalid_input();
        value.kind = Value::Kind::reference;
        value.reference = {Reference::State::here, offset};
        break;
    }
    case kFormRefSig8: case kFormRefSup8: r.skip(8); value = elsewhere_value(); break;
    case kFormRefSup4: case kFormGnuRefAlt: r.skip(4); value = elsewhere_value(); break;
    case kFormIndirect: {
        const std::uint64_t actual = r.uleb128();
        // Four indirections in a row are followed and a fifth is refused, which bounds the
        // recursion.
        if (depth >= kIndirectionLimit || actual > 0xFFFF) fail_invalid_input();
        read_attribute(attribute, static_cast<std::uint16_t>(actual), entry, depth + 1);
        // The inner call has already stored the value; going on would handle the attribute again
        // with an empty one.
        return;
    }
    default: fail_invalid_input();  // a form of unknown size: nothing after it can be read
    }

    switch (attribute.name) {
    case kAtName:
        if (value.kind == Value::Kind::string) entry.name = value.string;
        break;
    case kAtLinkageName: case kAtMipsLinkageName:
        if (value.kind == Value::Kind::string) entry.linkage_name = value.string;
        break;
    case kAtType:
        if (value.kind == Value::Kind::reference) entry.type = value.reference;
        break;
    case kAtAbstractOrigin:
        if (value.kind == Value::Kind::reference) entry.abstract_origin = value.reference;
        break;
    case kAtCompletedDeclaration:
        if (value.kind == Value::Kind::reference) entry.completed_declaration = value.reference;
        break;
    case kAtByteSize: set_constant(entry.byte_size, value); break;
    case kAtBitSize: set_constant(entry.bit_size, value); break;
    case kAtBitOffset: set_constant(entry.bit_offset, value); break;
    case kAtDataBitOffset: set_constant(entry.data_bit_offset, value); break;
    case kAtConstValue: set_constant(entry.const_value, value); break;
    case kAtEncoding: set_constant(entry.encoding, value); break;
    case kAtCallingConvention: set_constant(entry.calling_convention, value); break;
    case kAtLowerBound: set_constant(entry.lower_bound, value); break;
    case kAtStrOffsetsBase: set_constant(entry.str_offsets_base, value); break;
    case kAtUpperBound: case kAtCount:
        // A bound given as a reference or an expression has no number to keep, so only the fact
        // that it varies is recorded.
        if (value.kind == Value::Kind::constant)
            (attribute.name == kAtCount ? entry.count : entry.upper_bound) = value.constant;
        else
            entry.variable_bound = true;
        break;
    case kAtDataMemberLocation:
        // Stands unless one of the two cases below finds a fixed offset. A negative constant such
        // as an sdata of -4 therefore stays unsupported.
        entry.member_location = MemberLocation::unsupported;
        if (value.kind == Value::Kind::constant && !(value.constant.is_signed &&
                                                     static_cast<std::int64_t>(value.constant.bits) < 0)) {
            entry.member_location = MemberLocation::offset;
            entry.member_offset = value.constant.bits;
        } else if (value.kind == Value::Kind::block && expression_offset(value, entry.member_offset)) {
            entry.member_location = MemberLocation::offset;
        }
        break;
    case kAtExternal: entry.external = value.kind == Value::Kind::flag && value.flag; break;
    case kAtDeclaration: entry.declaration = value.kind == Value::Kind::flag && value.flag; break;
    // Presence alone counts; the address or range is not kept.
    case kAtLowPc: case kAtRanges: case kAtEntryPc: entry.has_code = true; break;
    case kAtLocation: entry.has_location = true; break;
    case kAtGnuVector: entry.vector = value.kind == Value::Kind::flag && value.flag; break;
    default: break;
    }
}

// Indexed strings are resolved here and not while the entry is read, so an index can be stored
// before set_str_offsets_base() is called, even when the same entry supplies the base.
std::string_view EntryReader::string(const StringField& field) const {
    switch (field.form) {
    case kFormString: return field.text;
    case kFormStrp: return sections_.str.string_at(field.value);
    case kFormLineStrp: return sections_.line_str.string_at(field.value);
    case kFormStrx: {
        const std::uint64_t entry = str_offsets_base_ + field.value * 4;
        // The index is tested by itself because the multiplication can wrap: 2^62 times 4 is 0 in
        // 64 bits and would pass the second test. With base 8, index 3 reads the offset at 8 + 12
        // = 20.
        if (field.value > sections_.str_offsets.size() || entry > sections_.str_offsets.size())
            fail_invalid_input();
        ByteReader reader = sections_.str_offsets.reader(static_cast<std::size_t>(entry));
        return sections_.str.string_at(sections_.str_offsets.offset_field(reader, 4));
    }
    default: return {};
    }
}

}  // namespace kavro::debuginfo
