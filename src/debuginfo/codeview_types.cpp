/*
 * Turns the bytes of a type section into entries of the module's type table, which other code then
 * looks up by type index. The constructor does the work in passes: it cuts the section into
 * records, reserves a model type for each full structure, union or enum, reads the records in
 * order, and finally counts array elements. Each record keeps either a model type id or a position
 * in a side table such as the argument or field lists, and later records pick these up by number.
 * Built-in indices, below the first record number, are made on demand and cached.
 */
#include "debuginfo/codeview_types.h"

#include <algorithm>
#include <limits>

#include "bytes/byte_reader.h"
#include "bytes/failure.h"
#include "debuginfo/codeview_format.h"
#include "debuginfo/codeview_fields.h"

namespace kavro::debuginfo::codeview {

namespace {

// Marks a record or built-in index that has no model type yet. Zero can't serve for this, because
// id 0 is the void type.
constexpr TypeId kUnmade = std::numeric_limits<TypeId>::max();
// Marks a record without a side-table entry; 0 would be confused with the first entry of a table.
constexpr std::uint32_t kNoDetail = std::numeric_limits<std::uint32_t>::max();

// One row of the built-in table: simple_base matches `kind` and copies the other three fields into
// the model type.
struct BaseType {
    std::uint32_t kind;
    const char* name;
    std::uint8_t size;
    BaseEncoding encoding;
};

// The built-in types a C compiler writes, with the names the C code spells them by.
constexpr BaseType kBaseTypes[] = {
    {kHResult, "HRESULT", 4, BaseEncoding::Signed},
    {kSignedChar, "signed char", 1, BaseEncoding::SignedChar},
    {kUnsignedChar, "unsigned char", 1, BaseEncoding::UnsignedChar},
    {kPlainChar, "char", 1, BaseEncoding::Char},
    {kChar8, "char8_t", 1, BaseEncoding::UnsignedChar},
    {kWideChar, "wchar_t", 2, BaseEncoding::WideChar},
    {kChar16, "char16_t", 2, BaseEncoding::WideChar},
    {kChar32, "char32_t", 4, BaseEncoding::Unsigned},
    {kShort, "short", 2, BaseEncoding::Signed},
    {kUnsignedShort, "unsigned short", 2, BaseEncoding::Unsigned},
    {kLong, "long", 4, BaseEncoding::Signed},
    {kUnsignedLong, "unsigned long", 4, BaseEncoding::Unsigned},
    {kQuad, "long long", 8, BaseEncoding::Signed},
    {kUnsignedQuad, "unsigned long long", 8, BaseEncoding::Unsigned},
    {kOct, "__int128", 16, BaseEncoding::Signed},
    {kUnsignedOct, "unsigned __int128", 16, BaseEncoding::Unsigned},
    {kInt8, "__int8", 1, BaseEncoding::Signed},
    {kUInt8, "unsigned __int8", 1, BaseEncoding::Unsigned},
    {kInt16, "__int16", 2, BaseEncoding::Signed},
    {kUInt16, "unsigned __int16", 2, BaseEncoding::Unsigned},
    {kInt32, "int", 4, BaseEncoding::Signed},
    {kUInt32, "unsigned int", 4, BaseEncoding::Unsigned},
    {kInt64, "__int64", 8, BaseEncoding::Signed},
    {kUInt64, "unsigned __int64", 8, BaseEncoding::Unsigned},
    {kInt128, "__int128", 16, BaseEncoding::Signed},
    {kUInt128, "unsigned __int128", 16, BaseEncoding::Unsigned},
    {kBool8, "bool", 1, BaseEncoding::Boolean},
    {kBool16, "bool16", 2, BaseEncoding::Boolean},
    {kBool32, "bool32", 4, BaseEncoding::Boolean},
    {kBool64, "bool64", 8, BaseEncoding::Boolean},
    {kReal16, "_Float16", 2, BaseEncoding::Float},
    {kReal32, "float", 4, BaseEncoding::Float},
    {kReal64, "double", 8, BaseEncoding::Float},
    {kReal80, "long double", 10, BaseEncoding::Float},
    {kReal128, "__float128", 16, BaseEncoding::Float},
};

// A call code without a case here becomes Other instead of failing, so the procedure keeps its
// result and parameters.
Convention convention_of(std::uint8_t call) {
    switch (call) {
        case kCallNearC: return Convention::Cdecl;
        case kCallNearStd: return Convention::Stdcall;
        case kCallNearFast: return Convention::Fastcall;
        case kCallThis: return Convention::Thiscall;
        case kCallNearVector: return Convention::Vectorcall;
        default: return Convention::Other;
    }
}

bool is_aggregate(std::uint16_t kind) {
    return kind == kClass || kind == kStructure || kind == kUnion || kind == kEnum;
}

// Classes and structures both become Struct, in step with the shared 's' key group in
// read_aggregate, so a type declared as one and defined as the other still has a single kind.
TypeKind aggregate_kind(std::uint16_t kind) {
    if (kind == kUnion) return TypeKind::Union;
    if (kind == kEnum) return TypeKind::Enum;
    return TypeKind::Struct;
}

// Plain `char` counts as signed here, so the bits 0xFF with that underlying type come out as -1.
bool signed_encoding(BaseEncoding encoding) {
    return encoding == BaseEncoding::Signed || encoding == BaseEncoding::SignedChar ||
           encoding == BaseEncoding::Char;
}

// An enumerator's value as its underlying type holds it: producers write -1 of
// an `int` enum as the unsigned 0xFFFFFFFF as well as the signed -1.
std::int64_t enumerator_value(std::uint64_t bits, const Type& underlying) {
    // The underlying type's size decides how many low bits count. With a 4-byte signed type,
    // 0xFFFFFFFF has bit 31 set and is extended to -1; with a 4-byte unsigned type it stays
    // 4294967295.
    const std::uint64_t size = underlying.size;
    // Eight bytes already fill the result, and shifting a 64-bit value by 64 would be undefined.
    // An underlying type of unknown size gives no width to cut to, so the bits pass through as
    // written.
    if (underlying.kind != TypeKind::Base || size == 0 || size >= 8) {
        return static_cast<std::int64_t>(bits);
    }
    const unsigned width = static_cast<unsigned>(size * 8);
    const std::uint64_t low = bits & ((std::uint64_t{1} << width) - 1);
    if (signed_encoding(underlying.encoding) && (low >> (width - 1)) != 0) {
        return static_cast<std::int64_t>(low | (~std::uint64_t{0} << width));
    }
    return static_cast<std::int64_t>(low);
}

}  // namespace

// The budget grows with the input: 1000 bytes of input allow 16 * 1000 + 65536 = 81536 units. With
// a null section there are no records, yet type() still answers for built-in indices.
TypeRecords::TypeRecords(const DebugSection* section, std::size_t input_size, DebugModule& module)
    : module_(module), simple_(kFirstRecordIndex, kUnmade), budget_(16 * input_size + 65536) {
    if (section == nullptr) return;
    data_ = section->data;
    size_ = section->size;
    // The order of these passes matters. Claiming needs all records split, reading needs the
    // claimed ids so that a declaration can find a later definition, and counting needs the sizes
    // that reading fills in.
    split_records(*section);
    claim_definitions();
    for (std::size_t number = 0; number < records_.size(); ++number) read_record(number);
    count_array_elements();
}

// Only finds the bounds and kind of each record. Its position in records_ plus the first record
// index is its type index, so even records of unhandled kinds must be kept or all later numbers
// would shift.
void TypeRecords::split_records(const DebugSection& section) {
    ByteReader reader(section.data, 0, section.size);
    if (reader.u32() != kSignature) fail_invalid_input();
    while (!reader.at_end()) {
        const std::uint16_t length = reader.u16();
        // The length covers the two bytes of the kind but not the length field itself. For a
        // length of 14 read at offset 4, the kind is at 6, the fields start at 8 and the record
        // ends at 20.
        if (length < 2) fail_invalid_input();
        const std::size_t start = reader.position();
        reader.skip(length);
        Record record;
        record.kind = load_u16(data_ + start);
        record.start = start + 2;
        record.end = reader.position();
        record.type = kUnmade;
        record.detail = kNoDetail;
        records_.push_back(record);
    }
    // Keeps every record number plus the first index within 32 bits, so the casts and additions on
    // indices elsewhere can't wrap.
    if (records_.size() > std::numeric_limits<std::uint32_t>::max() - kFirstRecordIndex) {
        fail_invalid_input();
    }
}

// Used twice for a full definition, once to claim its id and once to fill it. Both calls read the
// same bytes, so they agree on whether the record is a forward reference.
TypeRecords::Aggregate TypeRecords::read_aggregate(const Record& record) const {
    ByteReader reader(data_, record.start, record.end);
    Aggregate aggregate;
    reader.u16();  // member count
    aggregate.properties = reader.u16();
    if (record.kind == kEnum) {
        aggregate.underlying = reader.u32();
        aggregate.field_list = reader.u32();
    } else {
        aggregate.field_list = reader.u32();
        if (record.kind != kUnion) {
            reader.u32();  // derivation list
            reader.u32();  // virtual table shape
        }
        aggregate.size = size_value(reader);
    }
    aggregate.name = record_name(reader);
    std::string unique;
    if ((aggregate.properties & kPropertyUniqueName) != 0) unique = record_name(reader);
    // The prefix keeps tags of different groups apart: a structure P gets the key "sP" and a union
    // P gets "uP". Classes and structures share 's'.
    const char group = record.kind == kEnum ? 'e' : record.kind == kUnion ? 'u' : 's';
    // The unique name is preferred because it can tell apart types whose plain names are equal. An
    // anonymous type without one keeps an empty key and is never joined with another record.
    if (!unique.empty()) {
        aggregate.key = group + unique;
    } else if (!anonymous_name(aggregate.name)) {
        aggregate.key = group + aggregate.name;
    }
    // Cleared only after the key is made, since the test above needs the name as written.
    if (anonymous_name(aggregate.name)) aggregate.name.clear();
    return aggregate;
}

// Every full definition gets its model type before any record is read, so that
// a declaration met first already stands for it.
void TypeRecords::claim_definitions() {
    for (Record& record : records_) {
        if (!is_aggregate(record.kind)) continue;
        const Aggregate aggregate = read_aggregate(record);
        if ((aggregate.properties & kPropertyForwardReference) != 0) continue;
        Type type;
        type.kind = aggregate_kind(record.kind);
        // Only the kind is set so far; fill_aggregate later overwrites this entry under the same
        // id. Until then the size reads as 0, which is why array counts wait for the last pass.
        record.type = new_type(std::move(type));
        // emplace keeps the first entry, so when two definitions share a key, declarations resolve
        // to the earlier one while the later one still has its own type.
        if (!aggregate.key.empty()) definitions_.emplace(aggregate.key, record.type);
    }
}

// Callers pay before they copy, so a list shared by many records fails before the memory is used.
// Comparing first also keeps the unsigned budget from wrapping below zero.
void TypeRecords::spend(std::size_t units) {
    if (units > budget_) fail_invalid_input();
    budget_ -= units;
}

// Adding a type may move the whole table, so a reference into module_.types must not be held
// across this call or across type(), which can reach it. Ids stay valid.
TypeId TypeRecords::new_type(Type type) {
    module_.types.push_back(std::move(type));
    return static_cast<TypeId>(module_.types.size() - 1);
}

// Runs in ascending record order, so whatever a record refers to has been read and its side-table
// entry exists. The reference to the record stays good because records_ no longer grows after
// splitting.
void TypeRecords::read_record(std::size_t number) {
    Record& record = records_[number];
    ByteReader reader(data_, record.start, record.end);
    switch (record.kind) {
        case kModifier: {
            const std::uint32_t modified = reader.u32();
            check_reference(modified, number);
            // const and volatile say nothing about the layout or the call.
            records_[number].type = type(modified);
            break;
        }
        case kPointer: records_[number].type = pointer(number); break;
        case kProcedure: records_[number].type = procedure_type(number); break;
        case kArgumentList: read_argument_list(number); break;
        case kFieldList: read_field_list(number); break;
        case kBitField: read_bit_field(number); break;
        case kArray: {
            const std::uint32_t element = reader.u32();
            check_reference(element, number);
            check_reference(reader.u32(), number);  // the index type
            Type type;
            type.kind = TypeKind::Array;
            type.target = this->type(element);
            type.size = size_value(reader);
            records_[number].type = new_type(std::move(type));
            // The size is still in bytes here; the record is queued because its element may be a
            // structure whose definition has not been filled yet.
            arrays_.push_back(number);
            break;
        }
        case kClass:
        case kStructure:
        case kUnion:
        case kEnum: records_[number].type = aggregate_type(number); break;
        case kFunctionId:
        case kMemberFunctionId: {
            reader.u32();  // the scope, or the class of a member function
            const std::uint32_t function = reader.u32();
            if (function >= kFirstRecordIndex) {
                // For function ids, `detail` holds a record number, not a side-table position;
                // procedure() follows it. An index below the first record leaves it at kNoDetail.
                records_[number].detail = static_cast<std::uint32_t>(earlier_record(function, number));
            }
            break;
        }
        default: break;  // made an unknown type if anything uses it as one
    }
}

// With `before` = 5, index 0x1004 gives record 4, while 0x1005 fails because a record may not
// refer to itself or to a later one. Testing the lower bound first keeps the subtraction from
// wrapping.
std::size_t TypeRecords::earlier_record(std::uint32_t index, std::size_t before) const {
    if (index < kFirstRecordIndex || index - kFirstRecordIndex >= before) fail_invalid_input();
    return index - kFirstRecordIndex;
}

// Built-in indices pass unchecked, as they name no record; all others must point backwards. This
// is also what rules out reference cycles between records.
void TypeRecords::check_reference(std::uint32_t index, std::size_t before) const {
    if (index >= kFirstRecordIndex) earlier_record(index, before);
}

TypeId TypeRecords::type(std::uint32_t index) {
    if (index < kFirstRecordIndex) return simple_type(index);
    const std::size_t number = index - kFirstRecordIndex;
    if (number >= records_.size()) fail_invalid_input();
    // Reached for records that make no type of their own, such as field lists, bit fields and
    // function ids. The Unknown type is stored in the record, so repeated uses share one id.
    if (records_[number].type == kUnmade) {
        Type unknown;
        unknown.kind = TypeKind::Unknown;
        records_[number].type = new_type(std::move(unknown));
    }
    return records_[number].type;
}

// Expects an index below the first record index, which is also the length of the cache. The index
// splits into a kind and a mode that says whether it means the type itself or a pointer to it.
TypeId TypeRecords::simple_type(std::uint32_t index) {
    if (simple_[index] != kUnmade) return simple_[index];
    const std::uint32_t kind = index & kSimpleKindMask;
    const std::uint32_t mode = (index >> kSimpleModeShift) & kSimpleModeMask;
    TypeId id = kUnmade;
    if (mode == kSimpleModeDirect) {
        id = simple_base(kind);
    } else {
        Type type;
        type.kind = TypeKind::Unknown;  // 16-bit and far pointers
        if (mode == kSimpleModeNear32 || mode == kSimpleModeNear64) {
            type.kind = TypeKind::Pointer;
            type.size = mode == kSimpleModeNear32 ? 4 : 8;
            // The kind without its mode bits is itself the index of the pointed-to type, so the
            // pointee comes from the same cache and is shared by both pointer sizes.
            type.target = simple_type(kind);
        }
        id = new_type(std::move(type));
    }
    simple_[index] = id;
    return id;
}

TypeId TypeRecords::simple_base(std::uint32_t kind) {
    if (kind == kVoid) return kVoidType;
    Type type;
    type.kind = TypeKind::Unknown;  // no type at all, or one that C does not spell
    for (const BaseType& base : kBaseTypes) {
        if (base.kind != kind) continue;
        type.kind = TypeKind::Base;
        type.name = base.name;
        type.size = base.size;
        type.encoding = base.encoding;
    }
    return new_type(std::move(type));
}

TypeId TypeRecords::pointer(std::size_t number) {
    ByteReader reader(data_, records_[number].start, records_[number].end);
    const std::uint32_t referent = reader.u32();
    const std::uint32_t attributes = reader.u32();
    check_reference(referent, number);
    const std::uint32_t mode = (attributes >> kPointerModeShift) & kPointerModeMask;
    const std::uint32_t size = (attributes >> kPointerSizeShift) & kPointerSizeMask;
    Type type;
    // A size of zero in the attributes is taken as 4 bytes.
    type.size = size != 0 ? size : 4;
    // Pointers to members are not plain addresses, so they stay Unknown, but they keep their size
    // so that arrays of them can still be counted.
    if (mode == kPointerModeMemberData || mode == kPointerModeMemberFunction) {
        type.kind = TypeKind::Unknown;
    } else {
        // References are passed as the pointers they are.
        type.kind = TypeKind::Pointer;
        type.target = this->type(referent);
    }
    return new_type(std::move(type));
}

// Makes two results from one record: a Procedure in the side table, which procedure() hands out,
// and a Function type, whose id is returned for pointers and typedefs to use.
TypeId TypeRecords::procedure_type(std::size_t number) {
    ByteReader reader(data_, records_[number].start, records_[number].end);
    const std::uint32_t result = reader.u32();
    const std::uint8_t call = reader.u8();
    reader.u8();   // function attributes
    reader.u16();  // parameter count, as the argument list has it
    const std::uint32_t list = reader.u32();
    check_reference(result, number);
    const std::size_t list_record = earlier_record(list, number);
    // `detail` means a different table for each kind, so the kind must be checked before it is
    // used to index argument_lists_.
    if (records_[list_record].kind != kArgumentList) fail_invalid_input();

    Procedure procedure;
    procedure.result = type(result);
    procedure.convention = convention_of(call);
    // This is a copy, because several procedures may share one argument list and the variadic mark
    // is removed below.
    procedure.arguments = argument_lists_[records_[list_record].detail];
    // A last argument of no type marks `...`.
    if (!procedure.arguments.empty() && procedure.arguments.back() == kNoType) {
        // For a list of one pointer followed by the mark, this leaves one parameter and sets
        // variadic. A list with only the mark ends up variadic with no parameters.
        procedure.variadic = true;
        procedure.arguments.pop_back();
    }
    spend(3 * procedure.arguments.size());  // here, in the function type and in each routine
    for (const std::uint32_t argument : procedure.arguments) {
        procedure.parameters.push_back(type(argument));
    }
    Type function;
    function.kind = TypeKind::Function;
    function.target = procedure.result;
    function.parameters = procedure.parameters;
    function.variadic = procedure.variadic;
    function.convention = procedure.convention;
    records_[number].detail = static_cast<std::uint32_t>(procedures_.size());
    procedures_.push_back(std::move(procedure));
    return new_type(std::move(function));
}

void TypeRecords::read_argument_list(std::size_t number) {
    ByteReader reader(data_, records_[number].start, records_[number].end);
    const std::uint32_t count = reader.u32();
    // Checked before the vector is allocated, so a huge count can't ask for more memory than the
    // record justifies: 12 remaining bytes allow at most 3 arguments. Dividing avoids the overflow
    // that count * 4 could have.
    if (count > reader.remaining() / 4) fail_invalid_input();
    std::vector<std::uint32_t> arguments(count);
    for (std::uint32_t& argument : arguments) {
        argument = reader.u32();
        check_reference(argument, number);
    }
    records_[number].detail = static_cast<std::uint32_t>(argument_lists_.size());
    argument_lists_.push_back(std::move(arguments));
}

// Gathers members and enumerators into one list without making model types, since the list doesn't
// know its owner. Reading stops at the first subrecord that makes the layout impossible to
// describe.
void TypeRecords::read_field_list(std::size_t number) {
    ByteReader reader(data_, records_[number].start, records_[number].end);
    FieldList list;
    while (!reader.at_end() && list.describable) {
        const std::uint8_t first = reader.peek();
        if (first >= kPadding) {
            // The low four bits give the number of bytes to skip, counting this one: 3 skips three
            // bytes. A value of 0 still skips one, so the loop always moves on.
            reader.skip(std::max<std::size_t>(1, first & 0x0F));
            continue;
        }
        const std::uint16_t kind = reader.u16();
        switch (kind) {
            case kMember: {
                reader.u16();  // attributes
                Field field;
                field.type = reader.u32();
                check_reference(field.type, number);
                field.offset = size_value(reader);
                field.name = record_name(reader);
                // The weight is what members() or enumerators() later spends for each type that
                // uses this list, so it must grow with every field added.
                list.weight += 1 + field.name.size();
                list.fields.push_back(std::move(field));
                break;
            }
            case kEnumerate: {
                reader.u16();  // attributes
                Field field;
                field.enumerator = true;
                field.bits = numeric_value(reader).bits;
                field.name = record_name(reader);
                list.weight += 1 + field.name.size();
                list.fields.push_back(std::move(field));
                break;
            }
            case kFieldListContinuation: {
                reader.u16();  // padding
                // The continuation must be an earlier record, so its own list is complete,
                // including anything it continued in turn, and no chain can loop.
                const std::size_t next = earlier_record(reader.u32(), number);
                const FieldList* rest = field_list(static_cast<std::uint32_t>(next + kFirstRecordIndex));
                // Paid before the copy, because lists that each continue the previous one could
                // otherwise grow far beyond the input.
                spend(rest->weight);
                list.fields.insert(list.fields.end(), rest->fields.begin(), rest->fields.end());
                list.weight += rest->weight;
                // If the continued part can't be described, neither can the whole, and the loop
                // ends here.
                list.describable = rest->describable;
                break;
            }
            // These take no room in an instance, so nothing is recorded, but their fields must be
            // read to reach the next subrecord.
            case kStaticMember:      // attributes, type, name
            case kOverloadedMethod:  // count, method list, name
            case kNestedType:        // padding, type, name
                reader.u16();
                reader.u32();
                record_name(reader);
                break;
            case kOneMethod: {
                const std::uint16_t attributes = reader.u16();
                reader.u32();
                // Bits 2 to 4 hold the method property. Attributes of 0x13 give 4, so four more
                // bytes are read before the name; leaving them out would make the name start at
                // the wrong place.
                const unsigned property = (attributes >> 2) & 7;
                if (property == 4 || property == 6) reader.u32();  // introducing virtual: its table offset
                record_name(reader);
                break;
            }
            default:
                // Base classes and virtual tables lay out bytes that no member
                // names; an unknown subrecord hides where the next one starts.
                list.describable = false;
                break;
        }
    }
    // Stored even when the list is not describable, so that its owner can look it up and see the
    // flag.
    records_[number].detail = static_cast<std::uint32_t>(field_lists_.size());
    field_lists_.push_back(std::move(list));
}

// Makes no model type; members() later merges the storage type, width and position into the member
// that uses this record.
void TypeRecords::read_bit_field(std::size_t number) {
    ByteReader reader(data_, records_[number].start, records_[number].end);
    BitField field;
    field.type = reader.u32();
    check_reference(field.type, number);
    field.size = reader.u8();
    field.position = reader.u8();
    records_[number].detail = static_cast<std::uint32_t>(bit_fields_.size());
    bit_fields_.push_back(field);
}

// The index must already have passed earlier_record, since only the kind is checked here. The
// pointer is good only until another field list is added.
const TypeRecords::FieldList* TypeRecords::field_list(std::uint32_t index) const {
    const Record& record = records_[index - kFirstRecordIndex];
    if (record.kind != kFieldList) fail_invalid_input();
    return &field_lists_[record.detail];
}

// A full definition fills the type claimed for it. A forward reference resolves to a definition
// with its key, else to an earlier declaration with that key, and only then makes a new incomplete
// type.
TypeId TypeRecords::aggregate_type(std::size_t number) {
    const Record& record = records_[number];
    const Aggregate aggregate = read_aggregate(record);
    // field_list() relies on this check; 0 means that the record has no list.
    if (aggregate.field_list != 0) earlier_record(aggregate.field_list, number);
    check_reference(aggregate.underlying, number);
    if ((aggregate.properties & kPropertyForwardReference) == 0) {
        fill_aggregate(record.type, record, aggregate);
        return record.type;
    }
    if (!aggregate.key.empty()) {
        if (const auto found = definitions_.find(aggregate.key); found != definitions_.end()) {
            return found->second;
        }
        if (const auto found = declarations_.find(aggregate.key); found != declarations_.end()) {
            return found->second;
        }
    }
    Type declared;
    declared.kind = aggregate_kind(record.kind);
    declared.name = aggregate.name;
    declared.declaration = true;
    if (record.kind == kEnum) declared.target = type(aggregate.underlying);
    const TypeId id = new_type(std::move(declared));
    // Remembered so that later forward references with the same key share this type. Without a
    // key, each record gets a type of its own.
    if (!aggregate.key.empty()) declarations_.emplace(aggregate.key, id);
    return id;
}

void TypeRecords::fill_aggregate(TypeId id, const Record& record, const Aggregate& aggregate) {
    const FieldList empty;
    const FieldList& list = aggregate.field_list != 0 ? *field_list(aggregate.field_list) : empty;
    // Built in a local and moved into place at the end, because type() and members() may add types
    // and move the table while the fields are being set.
    Type type;
    type.kind = aggregate_kind(record.kind);
    type.name = aggregate.name;
    type.size = aggregate.size;
    if (record.kind == kEnum) {
        type.target = this->type(aggregate.underlying);
        // The enum record gives no size, so it comes from the underlying type: 4 for `int`.
        type.size = module_.types[type.target].size;
        type.enumerators = enumerators(list, type.target);
    } else if (list.describable) {
        type.members = members(list);
    } else {
        // The name and size remain, so an array of this type still gets its element count.
        type.kind = TypeKind::Unknown;
    }
    module_.types[id] = std::move(type);
}

// Turns each member field into a model member. The weight is spent for each type built, since
// several records may use the same list.
std::vector<Member> TypeRecords::members(const FieldList& list) {
    spend(list.weight);
    std::vector<Member> result;
    for (const Field& field : list.fields) {
        if (field.enumerator) continue;
        Member member;
        member.name = field.name;
        member.offset = field.offset;
        // A bit field's type index names a bit-field record, not a real type, and type() would
        // give Unknown for it. For `unsigned a:3, b:5` in one unit, the members get sizes 3 and 5
        // at bit offsets 0 and 3.
        const bool bit_field = field.type >= kFirstRecordIndex &&
                               records_[field.type - kFirstRecordIndex].kind == kBitField;
        if (bit_field) {
            const BitField& bits = bit_fields_[records_[field.type - kFirstRecordIndex].detail];
            member.type = type(bits.type);
            member.bit_size = bits.size;
            member.bit_offset = bits.position;
        } else {
            member.type = type(field.type);
        }
        result.push_back(std::move(member));
    }
    return result;
}

std::vector<Enumerator> TypeRecords::enumerators(const FieldList& list, TypeId underlying) {
    spend(list.weight);
    std::vector<Enumerator> result;
    for (const Field& field : list.fields) {
        if (!field.enumerator) continue;
        result.push_back({field.name, enumerator_value(field.bits, module_.types[underlying])});
    }
    return result;
}

// An array record gives its size in bytes; the element count needs the size of
// the element, which a structure defined after the array first gives.
void TypeRecords::count_array_elements() {
    // An inner array already has its size in bytes, so nesting needs no special order: for `int
    // a[3][4]`, the outer 48 bytes divided by 16 give 3. No type is added in this loop, so the
    // reference into the table holds.
    for (const std::size_t number : arrays_) {
        Type& array = module_.types[records_[number].type];
        const std::uint64_t element = module_.types[array.target].size;
        if (array.size == 0) {
            array.flexible = true;
        } else if (element == 0) {
            // An element without a size, such as a structure that is only declared, gives nothing
            // to divide by, so the array is marked Unknown instead of failing.
            array.kind = TypeKind::Unknown;
        } else {
            // A size of 40 with 4-byte elements gives 10, while 42 leaves a remainder and is
            // rejected as malformed.
            if (array.size % element != 0) fail_invalid_input();
            array.count = array.size / element;
        }
    }
}

// Unlike type(), an index that names no record gives null here, not a failure. The result points
// into procedures_ and is owned by this object, so it must not outlive it.
const Procedure* TypeRecords::procedure(std::uint32_t index) const {
    if (index < kFirstRecordIndex || index - kFirstRecordIndex >= records_.size()) return nullptr;
    const Record* record = &records_[index - kFirstRecordIndex];
    if ((record->kind == kFunctionId || record->kind == kMemberFunctionId) &&
        record->detail != kNoDetail) {
        // Followed only once: an id that leads to anything but a procedure record ends in null at
        // the kind check below, which must come before `detail` is used as a position in
        // procedures_.
        record = &records_[record->detail];
    }
    if (record->kind != kProcedure || record->detail == kNoDetail) return nullptr;
    return &procedures_[record->detail];
}

}  // namespace kavro::debuginfo::codeview
