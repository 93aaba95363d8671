/*
 * Turns the entries of one or more units into a module of types, routines and variables. For each
 * unit begin_unit() comes first, then enter() for an entry and leave() where a list of children
 * ends; finish() comes once, at the end. A stack of scopes tells enter() what the parent is. Types
 * get an id as soon as something refers to them, and routines and variables are collected as
 * drafts, since they may refer to entries not read yet. finish() then removes aliases, computes
 * sizes, places bit fields and merges the drafts.
 */
#include "debuginfo/dwarf_model_builder.h"

#include <map>
#include <utility>

#include "bytes/failure.h"
#include "debuginfo/dwarf_format.h"

namespace kavro::debuginfo {

using namespace dwarf;

namespace {

// No compiler nests typedefs, arrays or inherited declarations this deep; a
// chain that goes on is a loop in malformed input.
constexpr unsigned kChainLimit = 256;
// More elements than a 32-bit address space holds bytes.
constexpr std::uint64_t kCountLimit = std::uint64_t{1} << 32;
// Marks a dimension without a constant bound, to keep it apart from a real count of 0.
constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};

// The encoding alone does not tell plain `char` from `signed char` or `unsigned char`, nor wchar_t
// from an integer of its size, so the exact name decides. UTF types go by size: 1 byte is Char, 2
// bytes WideChar, others Unsigned.
BaseEncoding base_encoding(const Entry& entry, std::string_view name) {
    const std::uint64_t size = entry.byte_size.bits;
    switch (entry.encoding.bits) {
    case kAteSigned: return name == "wchar_t" ? BaseEncoding::WideChar : BaseEncoding::Signed;
    case kAteUnsigned: return name == "wchar_t" ? BaseEncoding::WideChar : BaseEncoding::Unsigned;
    case kAteSignedChar: return name == "char" ? BaseEncoding::Char : BaseEncoding::SignedChar;
    case kAteUnsignedChar: return name == "char" ? BaseEncoding::Char : BaseEncoding::UnsignedChar;
    case kAteFloat: return BaseEncoding::Float;
    case kAteBoolean: return BaseEncoding::Boolean;
    case kAteUtf:
        return size == 1 ? BaseEncoding::Char : size == 2 ? BaseEncoding::WideChar : BaseEncoding::Unsigned;
    default: return BaseEncoding::Other;
    }
}

Convention convention_of(std::int32_t code) {
    switch (code) {
    case kCcBorlandStdcall: return Convention::Stdcall;
    case kCcBorlandMsfastcall: return Convention::Fastcall;
    case kCcBorlandThiscall: return Convention::Thiscall;
    case kCcLlvmVectorcall: return Convention::Vectorcall;
    case -1: case 1: case 2: case 3: return Convention::Cdecl;  // none, normal, program, nocall
    default: return Convention::Other;
    }
}

// GCC states no convention; the symbol's decoration shows it: "name@8" for
// stdcall, "@name@8" for fastcall, "name@@8" for vectorcall.
Convention convention_of_decoration(std::string_view name) {
    // The last '@' must be followed by digits only. In "@f@8" it stands at index 2 and the leading
    // '@' makes it fastcall; in "f@@8" the character before it is another '@', hence vectorcall;
    // "_f@8" is stdcall. Names that begin with '?' are Microsoft C++ manglings, where '@' is a
    // separator.
    const std::size_t at = name.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == name.size() || name[0] == '?')
        return Convention::Cdecl;
    for (std::size_t k = at + 1; k < name.size(); ++k)
        if (name[k] < '0' || name[k] > '9') return Convention::Cdecl;
    if (name[0] == '@') return Convention::Fastcall;
    if (name[at - 1] == '@') return Convention::Vectorcall;
    return Convention::Stdcall;
}

}  // namespace

// These three vectors run parallel to model_.types, whose first slot is void. Void stands for
// itself, so a chain of aliases that reaches it ends there. Code that appends a type must append
// to all three as well.
DwarfModelBuilder::DwarfModelBuilder() {
    alias_of_.push_back(kVoidType);
    read_.push_back(1);
    signed_enum_.push_back(0);
}

// The reader is kept by pointer and must live as long as entries of the unit are entered. Dropping
// the scopes keeps a unit that did not close all its lists from becoming the parent of the next
// one. type_at_ is kept, so references between units work.
void DwarfModelBuilder::begin_unit(const UnitHeader& unit, const EntryReader& reader) {
    reader_ = &reader;
    address_size_ = unit.address_size;
    scopes_.clear();
}

// Gives the id for an entry's offset and makes an empty type at the first mention, be that a
// reference or the entry itself. Forward references thus work, and define_type() fills the slot
// later. Appending may move model_.types, so a Type& taken before this call must not be used after
// it.
TypeId DwarfModelBuilder::type_at(std::size_t offset) {
    const auto [found, added] = type_at_.try_emplace(offset, static_cast<TypeId>(model_.types.size()));
    if (added) {
        if (model_.types.size() >= UINT32_MAX) fail_invalid_input();
        model_.types.emplace_back();
        alias_of_.push_back(found->second);
        read_.push_back(0);
        signed_enum_.push_back(0);
    }
    return found->second;
}

TypeId DwarfModelBuilder::referenced_type(const Reference& reference) {
    switch (reference.state) {
    case Reference::State::absent: return kVoidType;
    case Reference::State::here: return type_at(static_cast<std::size_t>(reference.offset));
    case Reference::State::elsewhere: break;
    }
    // A type kept in a type unit or another file: one type the model cannot describe.
    if (elsewhere_type_ == kVoidType) {
        elsewhere_type_ = static_cast<TypeId>(model_.types.size());
        model_.types.emplace_back().kind = TypeKind::Unknown;
        alias_of_.push_back(elsewhere_type_);
        read_.push_back(1);
        signed_enum_.push_back(0);
    }
    return elsewhere_type_;
}

TypeId DwarfModelBuilder::define_type(const Entry& entry, TypeKind kind) {
    const TypeId id = type_at(entry.offset);
    if (read_[id] != 0) fail_invalid_input();  // two entries at one offset: overlapping units
    read_[id] = 1;
    Type& type = model_.types[id];
    type.kind = kind;
    type.name = std::string(reader_->string(entry.name));
    // Size 0 means not stated; size_of() later works it out for typedefs, enumerations and arrays.
    type.size = entry.byte_size.present ? entry.byte_size.bits : 0;
    type.declaration = entry.declaration;
    return id;
}

// Adds what one entry describes and chooses the role its children will see. Types are recorded
// wherever they occur, but members, parameters, routines and variables only under a fitting
// parent: a variable inside a routine is a local and is dropped. Referenced types are resolved
// before a slot of model_.types is accessed, since type_at() may move the vector.
void DwarfModelBuilder::enter(const Entry& entry) {
    const Role parent = scopes_.empty() ? Role::unit : scopes_.back().role;
    Scope child;
    switch (entry.tag) {
    case kTagCompileUnit: case kTagPartialUnit: case kTagNamespace:
        if (parent == Role::unit) child.role = Role::unit;
        break;
    case kTagBaseType: {
        const TypeId id = define_type(entry, TypeKind::Base);
        model_.types[id].encoding = base_encoding(entry, model_.types[id].name);
        break;
    }
    case kTagPointerType: case kTagReferenceType: case kTagRvalueReferenceType: {
        const TypeId target = referenced_type(entry.type);
        const TypeId id = define_type(entry, TypeKind::Pointer);
        model_.types[id].target = target;
        // Producers may leave out a pointer's size; it is then the unit's address size, 4 or 8.
        if (!entry.byte_size.present) model_.types[id].size = address_size_;
        break;
    }
    case kTagConstType: case kTagVolatileType: case kTagRestrictType: case kTagAtomicType:
    case kTagImmutableType: {
        const TypeId target = referenced_type(entry.type);
        const TypeId id = type_at(entry.offset);
        if (read_[id] != 0) fail_invalid_input();
        read_[id] = 1;
        // A qualifier makes no type of its own: `const int` becomes an alias of `int`, and
        // resolve_aliases() later replaces its id everywhere.
        alias_of_[id] = target;
        break;
    }
    case kTagTypedef: {
        const TypeId target = referenced_type(entry.type);
        model_.types[define_type(entry, TypeKind::Typedef)].target = target;
        break;
    }
    case kTagStructureType: case kTagClassType: case kTagUnionType:
        child = {Role::record, define_type(entry, entry.tag == kTagUnionType ? TypeKind::Union
                                                                             : TypeKind::Struct)};
        break;
    case kTagEnumerationType: {
        const TypeId target = referenced_type(entry.type);
        const TypeId id = define_type(entry, TypeKind::Enum);
        model_.types[id].target = target;
        // An encoding on the enumeration itself settles the sign of its values even when no
        // underlying type is given; sign_enumerators() uses this.
        signed_enum_[id] = entry.encoding.present && (entry.encoding.bits == kAteSigned ||
                                                      entry.encoding.bits == kAteSignedChar);
        child = {Role::enumeration, id};
        break;
    }
    case kTagArrayType: {
        const TypeId element = referenced_type(entry.type);
        // A vector type is kept as Unknown but still gets the array role, so its subranges are
        // collected and closed like those of an array.
        const TypeId id = define_type(entry, entry.vector ? TypeKind::Unknown : TypeKind::Array);
        model_.types[id].target = element;
        child = {Role::array, id};
        // One list of counts per open array. It is a stack, so an array entered inside another
        // does not mix its dimensions with the outer one's.
        array_counts_.emplace_back();
        // Without children no scope is pushed and leave() never sees this array, so its list has
        // to be closed here.
        if (!entry.children) close_array(id);
        break;
    }
    case kTagSubroutineType: {
        const TypeId result = referenced_type(entry.type);
        const TypeId id = define_type(entry, TypeKind::Function);
        model_.types[id].target = result;
        model_.types[id].convention = convention_of(
            entry.calling_convention.present ? static_cast<std::int32_t>(entry.calling_convention.bits) : -1);
        child = {Role::function_type, id};
        break;
    }
    case kTagMember: case kTagInheritance:
        // A static member (DWARF 4 declares it as a member) is completed by the
        // variable that defines it.
        if (parent == Role::record && entry.declaration) add_variable(entry, false);
        else if (parent == Role::record) add_member(entry, scopes_.back().index);
        break;
    case kTagEnumerator:
        if (parent == Role::enumeration) {
            Type& enumeration = model_.types[scopes_.back().index];
            // The value stored below is provisional, read without a sign. The constant and its
            // position are kept because the underlying type may not have been read yet;
            // sign_enumerators() sets the final value.
            enumerators_.push_back({scopes_.back().index,
                                    static_cast<std::uint32_t>(enumeration.enumerators.size()),
                                    entry.const_value});
            enumeration.enumerators.push_back(
                {std::string(reader_->string(entry.name)), entry.const_value.value(false)});
        }
        break;
    case kTagSubrangeType:
        if (parent == Role::array) add_subrange(entry, scopes_.back().index);
        break;
    case kTagFormalParameter: {
        if (parent == Role::function_type) {
            const TypeId type = referenced_type(entry.type);
            model_.types[scopes_.back().index].parameters.push_back(type);
        } else if (parent == Role::routine) {
            // Whether a type was given is kept apart from the id, as an absent type also gives
            // void. merge_routines() needs the difference.
            const TypeId type = referenced_type(entry.type);
            routines_[scopes_.back().index].parameters.push_back(
                {reader_->string(entry.name), type, entry.type.state != Reference::State::absent});
        }
        break;
    }
    case kTagUnspecifiedParameters:
        if (parent == Role::function_type) model_.types[scopes_.back().index].variadic = true;
        if (parent == Role::routine) routines_[scopes_.back().index].variadic = true;
        break;
    case kTagSubprogram:
        if (parent == Role::unit || parent == Role::record) {
            add_routine(entry, parent == Role::unit);
            // Must follow add_routine(), which appends the draft this index names.
            child = {Role::routine, static_cast<std::uint32_t>(routines_.size() - 1)};
        }
        break;
    case kTagVariable:
        if (parent == Role::unit || parent == Role::record) add_variable(entry, parent == Role::unit);
        break;
    default: break;
    }
    // Pushed for ignored entries too: their list of children ends with a null entry as well, and
    // leave() pops one scope for each. An entry without children has no such end and must not be
    // pushed.
    if (entry.children) scopes_.push_back(child);
}

void DwarfModelBuilder::leave() {
    // More ends of lists than open lists means the entries are malformed.
    if (scopes_.empty()) fail_invalid_input();
    const Scope scope = scopes_.back();
    scopes_.pop_back();
    if (scope.role == Role::array) close_array(scope.index);
}

void DwarfModelBuilder::add_member(const Entry& entry, TypeId record) {
    // Resolved before `owner` is taken, because a new type may move model_.types and leave the
    // reference dangling.
    const TypeId type = referenced_type(entry.type);
    Type& owner = model_.types[record];
    // One member without a fixed offset makes the layout of the whole record unusable, so the
    // record turns Unknown. The member is still added, at offset 0.
    if (entry.member_location == MemberLocation::unsupported) owner.kind = TypeKind::Unknown;
    Member member;
    member.name = std::string(reader_->string(entry.name));
    member.type = type;
    member.offset = entry.member_location == MemberLocation::offset ? entry.member_offset : 0;
    // A member without a width, or with width 0, is stored as an ordinary one. Widths above 64 are
    // refused, which place_bit_fields() relies on.
    if (entry.bit_size.present && entry.bit_size.bits != 0) {
        if (entry.bit_size.bits > 64) fail_invalid_input();
        member.bit_size = static_cast<std::uint32_t>(entry.bit_size.bits);
        BitField field;
        field.record = record;
        // The index the member is about to get; it holds only because nothing is appended to the
        // members before the push_back below.
        field.member = static_cast<std::uint32_t>(owner.members.size());
        field.storage = entry.byte_size.present ? entry.byte_size.bits : 0;
        // The two attributes count from different ends, so the draft notes which one it holds.
        // bit_offset is read as signed: a data1 of 0xFF is -1, a field that reaches past the top
        // of its storage unit.
        if (entry.data_bit_offset.present) {
            field.from_start = true;
            field.bits = static_cast<std::int64_t>(entry.data_bit_offset.bits);
        } else {
            field.bits = entry.bit_offset.value(true);
        }
        bit_fields_.push_back(field);
    }
    owner.members.push_back(std::move(member));
}

void DwarfModelBuilder::add_subrange(const Entry& entry, TypeId array) {
    std::uint64_t count = kUnbounded;
    if (entry.count.present) {
        const std::int64_t value = entry.count.value(true);
        if (value >= 0) count = static_cast<std::uint64_t>(value);
    } else if (entry.upper_bound.present) {
        const std::int64_t lower = entry.lower_bound.present ? entry.lower_bound.value(true) : 0;
        const std::int64_t upper = entry.upper_bound.value(true);
        // Both bounds are inclusive: 0 to 3 gives 3 - 0 + 1 = 4 elements, and an upper bound below
        // the lower one gives an empty dimension. The subtraction is done unsigned because the
        // signed difference of extreme bounds would overflow.
        count = upper < lower ? 0 : static_cast<std::uint64_t>(upper) - static_cast<std::uint64_t>(lower) + 1;
    } else if (entry.variable_bound) {
        model_.types[array].kind = TypeKind::Unknown;
    }
    if (count != kUnbounded && count > kCountLimit) fail_invalid_input();
    // Pushed for unbounded dimensions too, so that the list keeps one count per subrange in the
    // order of the declaration.
    array_counts_.back().push_back(count);
}

// The dimensions of `int a[4][3]` become an array of 4 arrays of 3.
void DwarfModelBuilder::close_array(TypeId array) {
    std::vector<std::uint64_t> counts = std::move(array_counts_.back());
    array_counts_.pop_back();
    // An array without any subrange is treated as one dimension of unknown length.
    if (counts.empty()) counts.push_back(kUnbounded);
    TypeId element = model_.types[array].target;
    // Works from the last dimension inwards to the second. For counts {4, 3} it makes one new
    // type, 3 elements of the base, and the array's own id then becomes 4 of those. The own id has
    // to stay the outermost type because other entries refer to it.
    for (std::size_t k = counts.size(); k-- > 1;) {
        const TypeId inner = static_cast<TypeId>(model_.types.size());
        Type& type = model_.types.emplace_back();
        type.kind = TypeKind::Array;
        type.target = element;
        type.count = counts[k] == kUnbounded ? 0 : counts[k];
        alias_of_.push_back(inner);
        read_.push_back(1);
        signed_enum_.push_back(0);
        element = inner;
    }
    // Taken only after the loop, whose emplace_back may move the types.
    Type& outer = model_.types[array];
    outer.target = element;
    // Only the outermost dimension can be flexible; an inner one without a bound merely gets count
    // 0.
    outer.flexible = counts[0] == kUnbounded;
    outer.count = outer.flexible ? 0 : counts[0];
}

void DwarfModelBuilder::add_routine(const Entry& entry, bool unit_scope) {
    RoutineDraft draft;
    draft.name = reader_->string(entry.name);
    draft.linkage_name = reader_->string(entry.linkage_name);
    draft.has_result = entry.type.state != Reference::State::absent;
    draft.result = referenced_type(entry.type);
    draft.external = entry.external;
    draft.declaration = entry.declaration;
    // A draft without code of its own yields no routine; it only serves others as an origin.
    draft.defined = entry.has_code && !entry.declaration;
    draft.unit_scope = unit_scope;
    if (entry.calling_convention.present)
        draft.convention = static_cast<std::int32_t>(entry.calling_convention.bits & 0xFF);
    // An entry with both links follows the abstract origin, which may itself lead on to the
    // declaration. add_variable() prefers the declaration instead.
    const Reference& origin =
        entry.abstract_origin.state != Reference::State::absent ? entry.abstract_origin : entry.completed_declaration;
    if (origin.state == Reference::State::here) draft.origin = origin.offset;
    routine_at_.emplace(entry.offset, static_cast<std::uint32_t>(routines_.size()));
    routines_.push_back(std::move(draft));
}

void DwarfModelBuilder::add_variable(const Entry& entry, bool unit_scope) {
    VariableDraft draft;
    draft.name = reader_->string(entry.name);
    draft.linkage_name = reader_->string(entry.linkage_name);
    draft.has_type = entry.type.state != Reference::State::absent;
    draft.type = referenced_type(entry.type);
    draft.external = entry.external;
    // A variable seen inside a record is only a declaration. Its draft is kept so that the
    // definition can find its name and type by offset.
    draft.defined = entry.has_location && !entry.declaration && unit_scope;
    const Reference& origin =
        entry.completed_declaration.state != Reference::State::absent ? entry.completed_declaration : entry.abstract_origin;
    if (origin.state == Reference::State::here) draft.origin = origin.offset;
    variable_at_.emplace(entry.offset, static_cast<std::uint32_t>(variables_.size()));
    variables_.push_back(draft);
}

// The order matters. Unread types are marked first, because renumbering clears read_. Aliases go
// next, so that the later steps see final ids. Sizes come before bit fields, whose storage unit
// may be the size of their type. The result is moved out, so the builder is spent afterwards.
DebugModule DwarfModelBuilder::finish() {
    for (TypeId id = 1; id < model_.types.size(); ++id)
        if (read_[id] == 0) model_.types[id].kind = TypeKind::Unknown;  // an entry the model does not describe
    // The offsets of entries are of no use once every reference is a TypeId.
    std::unordered_map<std::size_t, TypeId>().swap(type_at_);
    resolve_aliases();
    compute_sizes();
    place_bit_fields();
    sign_enumerators();
    merge_routines();
    merge_variables();
    return std::move(model_);
}

// Every TypeId is replaced by that of the type it stands for, and the entries of
// qualifiers and duplicate pointers are dropped.
void DwarfModelBuilder::resolve_aliases() {
    const std::size_t count = model_.types.size();
    std::vector<TypeId> representative(count);
    for (TypeId id = 0; id < count; ++id) {
        TypeId at = id;
        // Follows an alias to the type that stands for itself: for `const volatile int` the chain
        // is const, volatile, int, and both qualifiers get the id of int. A loop never reaches
        // such a type and is stopped by the limit.
        for (unsigned steps = 0; alias_of_[at] != at; ++steps) {
            if (steps > kChainLimit) fail_invalid_input();
            at = alias_of_[at];
        }
        representative[id] = at;
    }
    renumber(representative);
    // `const char *` and `char *` are one pointer once const is dropped; a few
    // rounds merge pointers to pointers as well.
    for (unsigned round = 0; round < 4; ++round) {
        // The size is part of the key, so pointers of different widths to the same type stay
        // apart. Ids are visited in ascending order and the first one becomes the representative,
        // which thus represents itself, as renumber() requires.
        std::map<std::pair<TypeId, std::uint64_t>, TypeId> first;
        bool merged = false;
        std::vector<TypeId> same(model_.types.size());
        for (TypeId id = 0; id < model_.types.size(); ++id) {
            same[id] = id;
            const Type& type = model_.types[id];
            if (type.kind != TypeKind::Pointer) continue;
            const auto [found, added] = first.try_emplace({type.target, type.size}, id);
            if (!added) {
                same[id] = found->second;
                merged = true;
            }
        }
        // Merging two pointers can make pointers to them equal, which only the next round sees. A
        // round that merges nothing ends the search; after four rounds deeper duplicates may
        // remain, as separate but equivalent types.
        if (!merged) break;
        renumber(same);
    }
}

// Keeps the types that represent themselves, in order, and points every TypeId
// at its representative's new place.
void DwarfModelBuilder::renumber(const std::vector<TypeId>& representative) {
    // Kept types move down in place: a type's new place is never after its old one.
    std::vector<TypeId> place(representative.size(), 0);
    std::vector<Type>& types = model_.types;
    TypeId kept = 0;
    for (TypeId id = 0; id < representative.size(); ++id) {
        if (representative[id] != id) continue;
        place[id] = kept;
        // The test avoids moving a type onto itself, which happens as long as nothing has been
        // dropped.
        if (kept != id) types[kept] = std::move(types[id]);
        ++kept;
    }
    types.resize(kept);
    // Two lookups, old id to representative to new place. With void 0, `const int` 1 and `int` 2,
    // where 1 is represented by 2, the places are 0 for void and 1 for int, so the ids 1 and 2
    // both become 1. Void comes first and is kept, so its id stays 0.
    auto map = [&](TypeId& id) { id = place[representative[id]]; };
    for (Type& type : types) {
        map(type.target);
        for (Member& member : type.members) map(member.type);
        for (TypeId& parameter : type.parameters) map(parameter);
    }
    // The drafts hold ids too. Any further field that stores a TypeId past this point has to be
    // mapped here as well, or it will name the wrong type.
    for (RoutineDraft& routine : routines_) {
        map(routine.result);
        for (ParameterDraft& parameter : routine.parameters) map(parameter.type);
    }
    for (VariableDraft& variable : variables_) map(variable.type);
    for (BitField& field : bit_fields_) map(field.record);
    for (EnumeratorWidth& enumerator : enumerators_) map(enumerator.enumeration);
    // Built anew from the old ids, because the flags must move along with the types.
    std::vector<std::uint8_t> signed_enum(model_.types.size(), 0);
    for (TypeId id = 0; id < representative.size(); ++id)
        if (representative[id] == id) signed_enum[place[id]] = signed_enum_[id];
    signed_enum_ = std::move(signed_enum);
    // Both are indexed by the old ids and mean nothing now, so no type may be added through
    // type_at() after this.
    alias_of_.clear();
    read_.clear();
}

void DwarfModelBuilder::compute_sizes() {
    std::vector<std::uint8_t> state(model_.types.size(), 0);  // 1 while being sized, 2 when sized
    for (TypeId id = 0; id < model_.types.size(); ++id) size_of(id, state, 0);
}

// Depth first, with finished sizes reused through `state`. Only typedefs, enumerations and arrays
// without a stated size look at another type. Pointers and records do not, so a record that holds
// a pointer to itself is no loop.
std::uint64_t DwarfModelBuilder::size_of(TypeId id, std::vector<std::uint8_t>& state, unsigned depth) {
    Type& type = model_.types[id];
    if (state[id] == 2) return type.size;
    if (state[id] == 1 || depth > kChainLimit) fail_invalid_input();  // a type that contains itself
    state[id] = 1;
    if (type.size == 0) {
        if (type.kind == TypeKind::Typedef || (type.kind == TypeKind::Enum && type.target != kVoidType)) {
            const TypeId target = type.target;
            const std::uint64_t size = size_of(target, state, depth + 1);
            model_.types[id].size = size;
        } else if (type.kind == TypeKind::Array) {
            const TypeId target = type.target;
            const std::uint64_t count = type.count;
            const std::uint64_t element = size_of(target, state, depth + 1);
            // Checks the product before it is formed; an element of size 0 is left out because it
            // would divide by zero. For `int a[4][3]` the inner array gives 4 * 3 = 12 bytes and
            // the outer one 12 * 4 = 48.
            if (element != 0 && count > UINT64_MAX / element) fail_invalid_input();
            model_.types[id].size = element * count;
        }
    }
    state[id] = 2;
    return model_.types[id].size;
}

// A bit field's storage unit is the size of its type, where the entry gives
// none: DWARF 4 counts the field's bits from the start of the record, DWARF 2
// and 3 from the most significant bit of the storage unit.
void DwarfModelBuilder::place_bit_fields() {
    for (const BitField& field : bit_fields_) {
        Type& record = model_.types[field.record];
        if (field.member >= record.members.size()) continue;
        Member& member = record.members[field.member];
        std::uint64_t storage = field.storage;
        if (storage == 0) storage = model_.types[member.type].size;
        // With no usable storage size, the fewest bytes that hold the field are taken: 10 bits
        // need 2. The width is 1 to 64 bits, so storage ends up between 1 and 8 and the divisions
        // below never divide by zero.
        if (storage == 0 || storage > 8) storage = (member.bit_size + 7) / 8;
        const std::int64_t unit_bits = static_cast<std::int64_t>(storage * 8);
        std::int64_t total = 0;  // from the start of the record
        if (field.from_start) {
            total = field.bits;
        } else {
            // Converts a distance from the top into one from the bottom: in a 32-bit unit, a 5-bit
            // field with bit offset 24 starts at bit 32 - 24 - 5 = 3.
            const std::int64_t from_low = unit_bits - field.bits - member.bit_size;
            total = static_cast<std::int64_t>(member.offset) * 8 + from_low;
        }
        if (total < 0 || total > INT64_MAX / 2) fail_invalid_input();
        // Splits the position into a whole storage unit and a bit inside it. With 4-byte units,
        // bit 35 is in the unit at byte 4, as its bit 3.
        std::uint64_t offset = static_cast<std::uint64_t>(total / unit_bits) * storage;
        std::uint64_t bit = static_cast<std::uint64_t>(total) - offset * 8;
        // A 5-bit field at bit 30 would end at bit 35 of a 32-bit unit. It is then placed by byte
        // instead: offset 3, bit 6.
        if (bit + member.bit_size > static_cast<std::uint64_t>(unit_bits)) {  // packed across units
            offset = static_cast<std::uint64_t>(total) / 8;
            bit = static_cast<std::uint64_t>(total) % 8;
        }
        member.offset = offset;
        member.bit_offset = static_cast<std::uint32_t>(bit);
    }
}

// Looks through typedefs to the base type. Plain `char` counts as signed; void and all types other
// than base types do not.
bool DwarfModelBuilder::is_signed_type(TypeId id) const {
    for (unsigned steps = 0; steps < kChainLimit; ++steps) {
        const Type& type = model_.types[id];
        if (type.kind != TypeKind::Typedef) {
            return type.kind == TypeKind::Base &&
                   (type.encoding == BaseEncoding::Signed || type.encoding == BaseEncoding::SignedChar ||
                    type.encoding == BaseEncoding::Char);
        }
        id = type.target;
    }
    return false;
}

// A dataN form holds an enumerator's bits; whether they are negative the
// enumeration's own type says.
void DwarfModelBuilder::sign_enumerators() {
    for (const EnumeratorWidth& enumerator : enumerators_) {
        Type& enumeration = model_.types[enumerator.enumeration];
        if (enumeration.kind != TypeKind::Enum || enumerator.index >= enumeration.enumerators.size()) continue;
        const bool is_signed = signed_enum_[enumerator.enumeration] != 0 || is_signed_type(enumeration.target);
        // An enumerator written as data1 0xFF was first stored as 255; with a signed type it
        // becomes -1 here. LEB128 values come out the same as before.
        enumeration.enumerators[enumerator.index].value = enumerator.value.value(is_signed);
    }
}

// A routine's definition may leave its name, type and parameters to the entry
// it completes (its declaration) or instantiates (DW_AT_abstract_origin).
void DwarfModelBuilder::merge_routines() {
    for (const RoutineDraft& draft : routines_) {
        if (!draft.defined || !draft.unit_scope) continue;
        Routine routine;
        routine.external = false;
        std::string_view name;
        std::string_view linkage_name;
        bool has_result = false;
        bool has_parameters = false;
        std::int32_t convention = -1;
        const RoutineDraft* at = &draft;
        // Walks from the definition along its origins, for instance from an out-of-line copy to
        // the abstract routine and on to the declaration in a class. The first draft that has a
        // name, result or convention supplies it, while external and variadic hold if any draft on
        // the way has them.
        for (unsigned steps = 0; at != nullptr; ++steps) {
            if (steps > kChainLimit) fail_invalid_input();
            if (name.empty()) name = at->name;
            if (linkage_name.empty()) linkage_name = at->linkage_name;
            if (!has_result && at->has_result) {
                routine.result = at->result;
                has_result = true;
            }
            if (convention < 0) convention = at->convention;
            routine.external = routine.external || at->external;
            routine.variadic = routine.variadic || at->variadic;
            // Parameters are taken as a whole list from one draft, never mixed. A definition may
            // list them without types and leave those to its origin, so the first list with all
            // types wins; at the end of the chain whatever is there is taken, also an empty list.
            bool typed = !at->parameters.empty();
            for (const ParameterDraft& parameter : at->parameters) typed = typed && parameter.typed;
            if (!has_parameters && (typed || at->origin == kNoOrigin)) {
                for (const ParameterDraft& parameter : at->parameters)
                    routine.parameters.push_back({std::string(parameter.name), parameter.type});
                has_parameters = true;
            }
            // An origin that is not a recorded routine ends the chain, and what was gathered so
            // far is used.
            const auto origin = at->origin == kNoOrigin ? routine_at_.end() : routine_at_.find(at->origin);
            at = origin == routine_at_.end() ? nullptr : &routines_[origin->second];
        }
        // With neither name the routine could not be identified, so it is left out.
        if (name.empty() && linkage_name.empty()) continue;
        routine.name = std::string(name);
        routine.linkage_name = std::string(linkage_name);
        // A stated convention has priority; the decoration is consulted only if no draft on the
        // chain had one.
        routine.convention = convention >= 0 ? convention_of(convention) : convention_of_decoration(linkage_name);
        model_.routines.push_back(std::move(routine));
    }
}

// The same walk for variables. For a static member of a class, the definition brings the location,
// and the declaration inside the record supplies the name and type that the definition lacks.
void DwarfModelBuilder::merge_variables() {
    for (const VariableDraft& draft : variables_) {
        if (!draft.defined) continue;
        Variable variable;
        std::string_view name;
        std::string_view linkage_name;
        bool has_type = false;
        variable.external = false;
        const VariableDraft* at = &draft;
        for (unsigned steps = 0; at != nullptr; ++steps) {
            if (steps > kChainLimit) fail_invalid_input();
            if (name.empty()) name = at->name;
            if (linkage_name.empty()) linkage_name = at->linkage_name;
            if (!has_type && at->has_type) {
                variable.type = at->type;
                has_type = true;
            }
            variable.external = variable.external || at->external;
            // The pointer into variables_ stays valid because the vector does not grow here;
            // results go to model_.variables.
            const auto origin = at->origin == kNoOrigin ? variable_at_.end() : variable_at_.find(at->origin);
            at = origin == variable_at_.end() ? nullptr : &variables_[origin->second];
        }
        if (name.empty() && linkage_name.empty()) continue;
        variable.name = std::string(name);
        variable.linkage_name = std::string(linkage_name);
        model_.variables.push_back(std::move(variable));
    }
}

}  // namespace kavro::debuginfo
