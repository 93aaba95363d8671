/*
 * Turns the C types of debug information into Pascal declarations that keep their size and layout.
 * A request enters through use or variable_use, and resolve sends it by kind to a method that
 * returns a name with size and alignment, or a reason in why. Those methods append lines to
 * declarations_, reserve names in taken_ and record finished types in declared_ under a key made
 * from their content, so that a type met again is reused. Marks in declaring end the recursion of
 * types that refer to themselves. text writes what was gathered, so it comes after the requests.
 */
#include "pascal/pascal_types.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "pascal/pascal_names.h"
#include "pascal/routine_signature.h"

namespace kavro {

namespace {

using debuginfo::BaseEncoding;
using debuginfo::Convention;
using debuginfo::DebugModule;
using debuginfo::Member;
using debuginfo::Type;
using debuginfo::TypeId;
using debuginfo::TypeKind;

// Deeper than any C header nests its types: a description that loops or that
// was made to exhaust the stack.
constexpr int kDeepest = 48;
// Layouts are reckoned for 32-bit code: pointers and procedural types get this as both size and
// alignment.
constexpr std::uint32_t kPointerSize = 4;

// Pascal types the unit may use besides those of decorated names.
constexpr std::string_view kMorePascalTypes[] = {"Extended", "WordBool", "LongBool", "PPointer",
                                                 "PExtended"};

// The pointer types System declares for the types the unit names.
constexpr std::pair<std::string_view, std::string_view> kSystemPointers[] = {
    {"AnsiChar", "PAnsiChar"}, {"WideChar", "PWideChar"}, {"PAnsiChar", "PPAnsiChar"},
    {"Pointer", "PPointer"},   {"ShortInt", "PShortInt"}, {"Byte", "PByte"},
    {"SmallInt", "PSmallInt"}, {"Word", "PWord"},         {"Integer", "PInteger"},
    {"Cardinal", "PCardinal"}, {"Single", "PSingle"},     {"Double", "PDouble"},
    {"Extended", "PExtended"}, {"Int64", "PInt64"},       {"UInt64", "PUInt64"},
    {"Boolean", "PBoolean"},
};

// An id past the end of the list gives a shared Unknown type instead of a read out of range, so a
// damaged description ends as a type with no Pascal form.
const Type& type_at(const DebugModule& module, TypeId id) {
    static const Type unknown = [] {
        Type type;
        type.kind = TypeKind::Unknown;
        return type;
    }();
    return id < module.types.size() ? module.types[id] : unknown;
}

// Gives up after kDeepest steps, so that typedefs in a loop end too; the id returned is then still
// that of a typedef.
TypeId through_typedefs(const DebugModule& module, TypeId id) {
    for (int depth = 0; depth < kDeepest && type_at(module, id).kind == TypeKind::Typedef; ++depth)
        id = type_at(module, id).target;
    return id;
}

bool is_record(TypeKind kind) { return kind == TypeKind::Struct || kind == TypeKind::Union; }

// The "&" is source syntax and not part of the name, so it must go before a name is compared or
// built into another: "P" in front of "&type" would make no identifier.
std::string unescaped(const std::string& name) {
    return name.starts_with('&') ? name.substr(1) : name;
}

// The size must not be 0, as size - 1 would wrap to the largest 64-bit number. Four bytes give
// "array[0..3] of Byte".
std::string byte_array(std::uint64_t size) {
    return "array[0.." + std::to_string(size - 1) + "] of Byte";
}

// An align of 0 stands for an alignment that is not certain, and leaves the value as it is.
// Otherwise 5 at align 4 gives (5 + 3) / 4 * 4 = 8.
std::uint64_t round_up(std::uint64_t value, std::uint32_t align) {
    return align == 0 ? value : (value + align - 1) / align * align;
}

PascalTypeUse named(std::string name, std::uint64_t size, std::uint32_t align) {
    PascalTypeUse use;
    use.name = std::move(name);
    use.size = size;
    use.align = align;
    return use;
}

// A why that is not empty is how callers recognise failure, so the reason must have some text; the
// name stays empty.
PascalTypeUse unstated(std::string why) {
    PascalTypeUse use;
    use.why = std::move(why);
    return use;
}

// 1-, 2- and 4-byte values sit at their own alignment under both compilers;
// larger ones by the record alignment in force, which Delphi and Free Pascal set apart.
std::uint32_t natural_align(std::uint64_t size) {
    // The 0 makes record_fields and union_variants write a packed record, in which the compiler's
    // own alignment plays no part.
    return size == 1 || size == 2 || size == 4 ? static_cast<std::uint32_t>(size) : 0;
}

// Encoding and size choose the name together, and a pair without a match leaves it null and ends
// as a reason. The 8-byte types and the 10-byte Extended get alignment 0 from natural_align.
PascalTypeUse base_use(const Type& type) {
    const std::uint64_t size = type.size;
    const char* name = nullptr;
    switch (type.encoding) {
        case BaseEncoding::Char: name = size == 1 ? "AnsiChar" : nullptr; break;
        case BaseEncoding::SignedChar: name = size == 1 ? "ShortInt" : nullptr; break;
        case BaseEncoding::UnsignedChar: name = size == 1 ? "Byte" : nullptr; break;
        case BaseEncoding::Signed:
            name = size == 1   ? "ShortInt"
                   : size == 2 ? "SmallInt"
                   : size == 4 ? "Integer"
                   : size == 8 ? "Int64"
                               : nullptr;
            break;
        case BaseEncoding::Unsigned:
            name = size == 1   ? "Byte"
                   : size == 2 ? "Word"
                   : size == 4 ? "Cardinal"
                   : size == 8 ? "UInt64"
                               : nullptr;
            break;
        case BaseEncoding::Float:
            name = size == 4 ? "Single" : size == 8 ? "Double" : size == 10 ? "Extended" : nullptr;
            break;
        case BaseEncoding::Boolean:
            name = size == 1 ? "Boolean" : size == 2 ? "WordBool" : size == 4 ? "LongBool" : nullptr;
            break;
        case BaseEncoding::WideChar:
            // A 4-byte wide character is more than a WideChar can hold, so it is declared as a
            // plain number.
            name = size == 2 ? "WideChar" : size == 4 ? "Cardinal" : nullptr;
            break;
        case BaseEncoding::Other: break;
    }
    if (name == nullptr)
        return unstated((type.name.empty() ? std::string("a base type") : type.name) + " of " +
                        std::to_string(size) + " bytes, which no Pascal type matches");
    return named(name, size, natural_align(size));
}

// An empty result means that the convention can be written. procedural_use puts any other result
// into the comment beside an untyped Pointer.
std::string convention_problem(Convention convention) {
    switch (convention) {
        case Convention::Cdecl:
        case Convention::Stdcall: return {};
        case Convention::Fastcall: return "fastcall, which Delphi cannot call";
        case Convention::Thiscall: return "thiscall, which Delphi cannot call";
        case Convention::Vectorcall: return "vectorcall, which Delphi cannot call";
        case Convention::Other: break;
    }
    return "a calling convention Delphi cannot call";
}

// The names of one record's fields, or one routine's parameters: Pascal compares
// them without regard to case.
class LocalNames {
public:
    // insert tells in second whether the folded name was still free. Suffixes are added to the
    // name first asked for, so x, X and x again give x, X_2 and x_3.
    std::string take(std::string name) {
        const std::string base = name;
        for (int n = 2; !names_.insert(folded(name)).second; ++n)
            name = base + "_" + std::to_string(n);
        return name;
    }

private:
    std::unordered_set<std::string> names_;
};

// A field as it will be written. The layout passes read offset, size and align to decide whether
// the record must be packed; an align of 0 means that the compilers may place the field
// differently.
struct Field {
    std::string name;  // unescaped
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t align = 1;
    std::string comment;
};

// The name is escaped here, at the last step, because LocalNames compares and numbers names
// without the "&".
std::string field_line(const Field& field, const std::string& indent, const std::string& tail) {
    std::string line = indent + escaped_identifier(field.name) + ": " + field.type + ";" + tail;
    if (!field.comment.empty()) line += " // " + field.comment;
    return line + "\n";
}

// Bit fields that share storage: one integer field of their storage unit, or of
// the bytes that hold their bits where that unit would overlap a neighbour.
struct BitGroup {
    // Byte offsets within the record; end is the first byte after the group.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<const Member*> members;
};

// Unnamed members add neither name nor text, but their storage still counts in the group's range.
// For a group at byte 4 with a of 3 bits and b of 1 bit, the field is a_b with the comment "offset
// 4; bits 0..2: a, bit 3: b".
Field bit_field(const BitGroup& group, LocalNames& names, bool with_offset) {
    Field field;
    field.offset = group.start;
    field.size = group.end - group.start;
    std::vector<std::string> named;
    std::string bits;
    for (const Member* member : group.members) {
        if (member->name.empty()) continue;
        named.push_back(identifier_from(member->name));
        // Bits are counted from the group's first byte. Where that byte lies after the member's
        // offset, the subtraction wraps and adding bit_offset brings it back: offset 0, start 1
        // and bit_offset 8 give -8 + 8 = 0.
        const std::uint64_t low = (member->offset - group.start) * 8 + member->bit_offset;
        const std::uint64_t high = low + member->bit_size - 1;
        if (!bits.empty()) bits += ", ";
        bits += low == high ? "bit " + std::to_string(low)
                            : "bits " + std::to_string(low) + ".." + std::to_string(high);
        bits += ": " + member->name;
    }
    // Two or three names are joined, more are cut to the first one with "_bits", and a group
    // without names is called "bits". take then settles clashes with other fields of the record.
    std::string name = named.empty() ? "bits" : named.front();
    if (named.size() > 1 && named.size() <= 3)
        for (std::size_t i = 1; i < named.size(); ++i) name += "_" + named[i];
    else if (named.size() > 3)
        name += "_bits";
    field.name = names.take(name);
    switch (field.size) {
        case 1: field.type = "Byte"; break;
        case 2: field.type = "Word"; break;
        case 4: field.type = "Cardinal"; break;
        case 8: field.type = "UInt64"; break;
        // A group narrowed to the bytes of its bits can span 3 bytes, for instance, and no Pascal
        // integer has that size.
        default: field.type = byte_array(field.size); break;
    }
    field.align = field.type.starts_with("array") ? 1 : natural_align(field.size);
    field.comment = with_offset ? "offset " + std::to_string(field.offset) : "";
    if (!bits.empty()) field.comment += (field.comment.empty() ? "" : "; ") + bits;
    return field;
}

}  // namespace

// The order matters. Type names enter taken_ first, and an avoided name goes into avoided_ just
// when it was not there yet. So Extended stays a type name for is_type_name even if the caller
// lists it as avoided.
PascalTypes::PascalTypes(const std::vector<std::string>& avoided) {
    for (std::string_view name : signature_type_names()) taken_.emplace(folded(name), name);
    for (std::string_view name : kMorePascalTypes) taken_.emplace(folded(name), name);
    for (const std::string& name : avoided)
        if (taken_.emplace(folded(name), name).second) avoided_.insert(folded(name));
    // With these in place pointer_to finds PInteger for Integer and declares nothing.
    for (const auto& [pointee, pointer] : kSystemPointers)
        pointers_.emplace(std::string(pointee), std::string(pointer));
}

PascalTypes::ModuleTypes& PascalTypes::types_of(const DebugModule& module) {
    // Modules are told apart by address, and the lists are sized at the first call. A module must
    // therefore stay where it is and keep its number of types while this object is in use.
    const auto [entry, added] = module_index_.emplace(&module, modules_.size());
    if (added) {
        ModuleTypes types;
        types.module = &module;
        types.keys.assign(module.types.size(), 0);
        types.keying.assign(module.types.size(), 0);
        types.declaring.assign(module.types.size(), {});
        modules_.push_back(std::move(types));
    }
    return modules_[entry->second];
}

// Reserves the name for the whole unit, whether or not the caller goes on to declare it. If Foo is
// taken, the next ones to ask get Foo_, Foo_2 and Foo_3; names that differ by case alone clash
// too.
std::string PascalTypes::take(const std::string& preferred) {
    std::string name = preferred;
    for (int n = 1; !taken_.emplace(folded(name), name).second; ++n)
        name = preferred + (n == 1 ? "_" : "_" + std::to_string(n));
    return name;
}

// Avoided names also stand in taken_, to keep declarations off them, so they must be ruled out
// here.
bool PascalTypes::is_type_name(std::string_view identifier) const {
    const std::string key = folded(identifier);
    return taken_.contains(key) && !avoided_.contains(key);
}

std::uint32_t PascalTypes::intern(std::string text) {
    // Equal texts get the same number. Counting starts at 1 because 0 means "no key" in the keys
    // lists and in the parameters typedef_key and declaration_key.
    const auto [entry, added] = keys_.emplace(std::move(text), keys_.size() + 1);
    return entry->second;
}

// A key that two types share exactly when they are alike: same kind, name and
// layout. Pointers are keyed by what they point to's name, so that a record
// that points to itself has a key.
std::uint32_t PascalTypes::key(ModuleTypes& types, TypeId id, int depth) {
    if (id >= types.keys.size()) return intern("?");
    if (types.keys[id] != 0) return types.keys[id];
    // A type reached again while its own text is being built gets a fixed mark, which ends the
    // recursion; nesting beyond kDeepest gets the same mark.
    if (types.keying[id] != 0 || depth > kDeepest) return intern("!");
    types.keying[id] = 1;
    const Type& type = types.module->types[id];
    const auto sub = [&](TypeId part) { return "#" + std::to_string(key(types, part, depth + 1)); };
    std::string text;
    switch (type.kind) {
        case TypeKind::Void: text = "v"; break;
        case TypeKind::Base:
            text = "b" + std::to_string(static_cast<int>(type.encoding)) + ":" +
                   std::to_string(type.size);
            break;
        case TypeKind::Pointer:
            text = "*#" + std::to_string(shallow_key(types, type.target, depth + 1));
            break;
        case TypeKind::Typedef: text = "t" + type.name + "=" + sub(type.target); break;
        case TypeKind::Struct:
        case TypeKind::Union:
            // The "d" keeps a forward declaration apart from a complete record of the same name
            // that has no members.
            text = (type.kind == TypeKind::Struct ? "s" : "u") + type.name + ":" +
                   std::to_string(type.size) + (type.declaration ? "d" : "") + "{";
            for (const Member& member : type.members)
                text += member.name + "@" + std::to_string(member.offset) + "." +
                        std::to_string(member.bit_offset) + ":" + std::to_string(member.bit_size) +
                        sub(member.type) + ";";
            text += "}";
            break;
        case TypeKind::Enum:
            text = "e" + type.name + ":" + std::to_string(type.size) + "{";
            for (const auto& enumerator : type.enumerators)
                text += enumerator.name + "=" + std::to_string(enumerator.value) + ";";
            text += "}";
            break;
        case TypeKind::Array:
            text = "a" + std::to_string(type.count) + (type.flexible ? "f" : "") + sub(type.target);
            break;
        case TypeKind::Function:
            text = "f" + std::to_string(static_cast<int>(type.convention)) +
                   (type.variadic ? "v" : "") + sub(type.target) + "(";
            for (TypeId parameter : type.parameters) text += sub(parameter) + ",";
            text += ")";
            break;
        case TypeKind::Unknown: text = "?" + type.name + ":" + std::to_string(type.size); break;
    }
    types.keying[id] = 0;
    types.keys[id] = intern(std::move(text));
    return types.keys[id];
}

// Leaves out the layout of named records and enums and the target of typedefs, because following
// them could lead back to the pointer being keyed. Types such as base types and unnamed records
// get their full key.
std::uint32_t PascalTypes::shallow_key(ModuleTypes& types, TypeId id, int depth) {
    const Type& type = type_at(*types.module, id);
    if ((is_record(type.kind) || type.kind == TypeKind::Enum) && !type.name.empty())
        return intern(std::string(type.kind == TypeKind::Union ? "u" : "s") + type.name);
    if (type.kind == TypeKind::Typedef) return intern("t" + type.name);
    return key(types, id, depth);
}

// Place::Value is for what is passed or returned, so an array is refused. owner supplies a name
// for types that have none: an unnamed struct with the owner get becomes Tget.
PascalTypeUse PascalTypes::use(const DebugModule& module, TypeId type, std::string_view owner) {
    return resolve(types_of(module), type, Place::Value, identifier_from(owner), 0);
}

// Place::Field lets arrays through, which a variable can hold although they cannot be passed by
// value.
PascalTypeUse PascalTypes::variable_use(const DebugModule& module, TypeId type,
                                        std::string_view owner) {
    return resolve(types_of(module), type, Place::Field, identifier_from(owner), 0);
}

std::string PascalTypes::result_problem(const DebugModule& module, TypeId type) {
    // The rule depends on the record behind any typedefs. For other types the empty result says
    // nothing about whether Pascal can state them; resolve finds that out.
    const Type& behind = type_at(module, through_typedefs(module, type));
    if (!is_record(behind.kind)) return {};
    // Delphi returns a record of 1, 2 or 4 bytes in AL, AX or EAX, as C does; any
    // other through a pointer it passes after the parameters, where C passes one
    // first or returns 8 bytes in EDX:EAX.
    if (behind.size == 1 || behind.size == 2 || behind.size == 4) return {};
    return std::string("returns a ") + (behind.kind == TypeKind::Union ? "union" : "struct") +
           " of " + std::to_string(behind.size) +
           " bytes by value, which Delphi and C return differently";
}

// The size C gives the type, taken from behind its typedefs. Callers read 0 as not known, so a
// pointer without a stated size is given 4 here.
std::uint64_t PascalTypes::size_of(const DebugModule& module, TypeId id) {
    const Type& type = type_at(module, through_typedefs(module, id));
    if (type.kind == TypeKind::Pointer && type.size == 0) return kPointerSize;
    return type.size;
}

// place tells what a use allows: a value cannot be an array, and a record that is still being
// declared can be named by a pointer target alone. depth grows along a chain of nested calls and
// so bounds the recursion on a description that loops.
PascalTypeUse PascalTypes::resolve(ModuleTypes& types, TypeId id, Place place,
                                   const std::string& owner, int depth) {
    if (depth > kDeepest) return unstated("types nested deeper than this unit follows");
    const Type& type = type_at(*types.module, id);
    switch (type.kind) {
        case TypeKind::Void: return unstated("void");
        case TypeKind::Base: return base_use(type);
        // The empty name and the key 0 say that no typedef names this pointer.
        case TypeKind::Pointer: return pointer_use(types, type.target, "", 0, owner, depth + 1);
        case TypeKind::Typedef: return typedef_use(types, id, place, depth + 1);
        case TypeKind::Struct:
        case TypeKind::Union:
            return record_use(types, id, type.name.empty() ? "T" + owner : type.name, 0, place,
                              depth + 1);
        case TypeKind::Enum:
            return enum_use(types, id, type.name.empty() ? "T" + owner : type.name, 0);
        case TypeKind::Array: {
            if (place == Place::Value) return unstated("an array passed by value");
            // Has to come before count - 1 below, which would wrap for a count of 0.
            if (type.flexible || type.count == 0) return unstated("an array without a bound");
            const PascalTypeUse element = resolve(types, type.target, Place::Field, owner, depth + 1);
            if (!element.why.empty()) return element;
            // The test for 0 protects the division, and the division finds an overflow of the
            // product without computing it. If the array states its own size, the two must agree:
            // 4 elements of 4 bytes in an array of 20 bytes are refused.
            if (element.size == 0 || type.count > std::numeric_limits<std::uint64_t>::max() /
                                                      element.size ||
                (type.size != 0 && type.size != element.size * type.count))
                return unstated("an array that its element type does not fill");
            // The element's name can be an array text itself, so that two dimensions nest as
            // "array[0..1] of array[0..2] of Byte". The alignment is that of the element.
            return named("array[0.." + std::to_string(type.count - 1) + "] of " + element.name,
                         element.size * type.count, element.align);
        }
        case TypeKind::Function: return unstated("a function type");
        case TypeKind::Unknown: break;
    }
    return unstated(type.name.empty() ? std::string("a type with no Pascal form")
                                      : type.name + ", a type with no Pascal form");
}

PascalTypeUse PascalTypes::typedef_use(ModuleTypes& types, TypeId id, Place place, int depth) {
    const Type& type = types.module->types[id];
    const std::string name = identifier_from(type.name);
    const Type& target = type_at(*types.module, type.target);
    const std::uint32_t own = key(types, id, 0);
    // The key covers the typedef's name and its target, so the same typedef from a second module
    // reuses the first declaration.
    if (const auto found = declared_.find(own); found != declared_.end()) return found->second;
    // C's wchar_t is a typedef of a 2-byte integer: Pascal's WideChar, so that a
    // pointer to it is a PWideChar.
    if ((type.name == "wchar_t" || type.name == "char16_t") && target.kind == TypeKind::Base &&
        target.size == 2 &&
        (target.encoding == BaseEncoding::Unsigned || target.encoding == BaseEncoding::Signed))
        return named("WideChar", 2, 2);

    // typedef struct {...} name; typedef struct name {...} name: the record takes its name.
    if ((is_record(target.kind) || target.kind == TypeKind::Enum) &&
        (target.name.empty() || folded(target.name) == folded(type.name))) {
        // own goes along as typedef_key, so the result is found under the typedef next time.
        // "typedef struct {...} POINT" thus gives one Pascal type POINT and no alias beside it.
        if (target.kind == TypeKind::Enum) return enum_use(types, type.target, name, own);
        return record_use(types, type.target, name, own, place, depth);
    }

    std::string& declaring = types.declaring[id];
    if (target.kind == TypeKind::Pointer) {
        // The name is taken first: a record it points to may name it in a field.
        if (!declaring.empty())
            return pointer_use(types, target.target, declaring, own, name, depth);
        // Take a typedef PNODE for struct node *, where node has a field PNODE next. That field
        // comes back to this typedef while node is open; the inner pointer_use writes "PNODE =
        // ^node;" and fills declared_, and the outer one finds the entry and adds no second line.
        // Pascal accepts ^node before node itself within one type section.
        declaring = escaped_identifier(take(name));
        const std::string taken = declaring;
        PascalTypeUse use = pointer_use(types, target.target, taken, own, name, depth);
        types.declaring[id].clear();
        return use;
    }
    // Met again while its target is declared: name the target, the alias follows it.
    if (!declaring.empty()) return resolve(types, type.target, place, name, depth);
    // Any text would do as the mark. The alias's name is not reserved until its target is known to
    // have a Pascal form.
    declaring = "1";
    PascalTypeUse use = resolve(types, type.target, Place::AliasTarget, name, depth);
    types.declaring[id].clear();
    if (!use.why.empty()) return use;
    if (const auto found = declared_.find(own); found != declared_.end()) return found->second;
    // typedef unsigned char Byte: the Pascal type already has the name.
    if (folded(unescaped(use.name)) == folded(name)) return declared_[own] = use;
    // The alias is written after its target, which resolve has declared by now, because Pascal
    // must know a name before an alias uses it. A 4-byte typedef unsigned long DWORD gives "DWORD
    // = Cardinal;", with the size and alignment of the target.
    const std::string pascal = escaped_identifier(take(name));
    declarations_.push_back("  " + pascal + " = " + use.name + ";\n");
    use.name = pascal;
    return declared_[own] = use;
}

// pointers_ maps a Pascal type name to the pointer type used for it, so a second request writes
// nothing. A new one is named after its target: node gives "Pnode = ^node;", and a pointer to that
// is PPnode.
std::string PascalTypes::pointer_to(const std::string& target) {
    if (const auto found = pointers_.find(target); found != pointers_.end()) return found->second;
    const std::string name = escaped_identifier(take("P" + unescaped(target)));
    declarations_.push_back("  " + name + " = ^" + target + ";\n");
    pointers_.emplace(target, name);
    return name;
}

// taken_name is the name already reserved and escaped for a typedef of this pointer, or empty;
// declaration_key is the key for recording the result, or 0. What lies behind the target's
// typedefs decides the form: void and incomplete records become untyped pointers, functions
// procedural types, and the rest ^ with a name where the target has one.
PascalTypeUse PascalTypes::pointer_use(ModuleTypes& types, TypeId target,
                                       const std::string& taken_name, std::uint32_t declaration_key,
                                       const std::string& owner, int depth) {
    // A text equal to taken_name means that the line for it is already written, and an alias of
    // itself must not follow.
    const auto declared = [&](const std::string& text, const std::string& comment) {
        // A typedef of a pointer: its name for that pointer.
        if (!taken_name.empty() && text != taken_name)
            declarations_.push_back("  " + taken_name + " = " + text + ";" + comment + "\n");
        PascalTypeUse use = named(taken_name.empty() ? text : taken_name, kPointerSize, kPointerSize);
        if (declaration_key != 0) declared_[declaration_key] = use;
        return use;
    };
    const Type& pointee = type_at(*types.module, target);
    const TypeId behind_id = through_typedefs(*types.module, target);
    const Type& behind = type_at(*types.module, behind_id);
    if (pointee.kind == TypeKind::Void || behind.kind == TypeKind::Void)
        return declared("Pointer", "");
    // A Pascal procedural type is itself a pointer, so the C pointer and the function behind it
    // become one declaration without ^.
    if (behind.kind == TypeKind::Function) {
        if (pointee.kind == TypeKind::Typedef) {
            // typedef int handler(int); handler *: the procedural type takes the typedef's name.
            const std::uint32_t own = key(types, target, 0);
            if (const auto found = declared_.find(own); found != declared_.end())
                return declared(found->second.name, "");
            const PascalTypeUse procedural = procedural_use(
                types, behind_id, escaped_identifier(take(identifier_from(pointee.name))), own,
                owner, depth);
            return declared(procedural.name, "");
        }
        if (!taken_name.empty())
            return procedural_use(types, behind_id, taken_name, declaration_key, owner, depth);
        // Unnamed function types with the same signature share a key and so one declaration, which
        // bears the name of the owner that needed it first.
        const std::uint32_t own = key(types, behind_id, 0);
        if (const auto found = declared_.find(own); found != declared_.end()) return found->second;
        return procedural_use(types, behind_id, escaped_identifier(take("T" + owner)), own, owner,
                              depth);
    }
    if (is_record(behind.kind) && behind.declaration) {
        const std::string tag = identifier_from(behind.name.empty() ? pointee.name : behind.name);
        // The first pointer to an incomplete record declares a type, under its typedef's name if
        // it has one, and later pointers to a record with that tag find it by this key.
        const std::uint32_t own = intern("*?" + tag);
        if (const auto found = declared_.find(own); found != declared_.end())
            return declared(found->second.name, "");
        const std::string comment = " // to " + std::string(behind.kind == TypeKind::Union ? "union " : "struct ") + tag + ", which the module leaves incomplete";
        if (!taken_name.empty()) {
            PascalTypeUse use = declared("Pointer", comment);
            declared_[own] = use;
            return use;
        }
        const std::string name = escaped_identifier(take("P" + tag));
        declarations_.push_back("  " + name + " = Pointer;" + comment + "\n");
        return declared_[own] = named(name, kPointerSize, kPointerSize);
    }
    // This call can declare the target and, through the target's fields, this very typedef, so the
    // lookup below must follow it. For a record still open it returns a size of 0, but just the
    // name is read here.
    const PascalTypeUse to = resolve(types, target, Place::PointerTarget, owner, depth);
    if (declaration_key != 0)
        if (const auto found = declared_.find(declaration_key); found != declared_.end())
            return found->second;  // declared while its target was
    // Pascal's ^ takes the name of a type and no array text. Such a target, or one without a
    // Pascal form, leaves an untyped Pointer.
    if (!to.why.empty() || to.name.starts_with("array[")) return declared("Pointer", "");
    // The first typedef for a target becomes its pointer type: after "PFOO = ^FOO;" a plain FOO *
    // is written as PFOO too. A target that has a pointer type already gets an alias instead, such
    // as "LPINT = PInteger;" for a typedef of int *.
    if (!taken_name.empty() && !pointers_.contains(to.name)) {
        declarations_.push_back("  " + taken_name + " = ^" + to.name + ";\n");
        pointers_.emplace(to.name, taken_name);
        return declared(taken_name, "");
    }
    return declared(pointer_to(to.name), "");
}

// Writes one line under taken_name, which the caller has reserved. For the name Tcb, a cdecl
// function that takes void * and int and returns int gives "Tcb = function(Param1: Pointer;
// Param2: Integer): Integer; cdecl;".
PascalTypeUse PascalTypes::procedural_use(ModuleTypes& types, TypeId function,
                                          const std::string& taken_name,
                                          std::uint32_t declaration_key, const std::string& owner,
                                          int depth) {
    const Type& type = type_at(*types.module, function);
    std::string why = convention_problem(type.convention);
    if (why.empty() && type.variadic) why = "variadic, which a procedural type cannot state";
    std::string parameters;
    // Stops at the first parameter that Pascal cannot state, as one reason is enough to give up
    // the signature. Unnamed types among the parameters are named after owner_1, owner_2 and so
    // on.
    for (std::size_t i = 0; i < type.parameters.size() && why.empty(); ++i) {
        const PascalTypeUse parameter =
            resolve(types, type.parameters[i], Place::Value, owner + "_" + std::to_string(i + 1),
                    depth + 1);
        if (!parameter.why.empty()) why = "parameter " + std::to_string(i + 1) + ": " + parameter.why;
        parameters += i == 0 ? "(" : "; ";
        parameters += "Param";
        parameters += std::to_string(i + 1);
        parameters += ": ";
        parameters += parameter.name;
    }
    if (!parameters.empty()) parameters += ")";
    std::string result;
    if (why.empty() && type.target != debuginfo::kVoidType) {
        // Asked before the type is resolved, so that a record returned differently by the two
        // languages is given as the reason ahead of a missing Pascal form.
        why = result_problem(*types.module, type.target);
        const PascalTypeUse use =
            resolve(types, type.target, Place::Value, owner + "_result", depth + 1);
        if (why.empty() && !use.why.empty()) why = "result: " + use.why;
        result = ": " + use.name;
    }
    // A parameter can lead back here, for example a pointer to a struct with a field of this same
    // procedural type. The inner call has then written the line, and a second one would declare
    // the name twice.
    if (declaration_key != 0)
        if (const auto found = declared_.find(declaration_key); found != declared_.end())
            return found->second;  // declared while its parameters were
    std::string text;
    // The name is declared even when the signature cannot be, so that fields of this type keep
    // their 4 bytes. The reason comes last because a // comment runs to the end of the line.
    if (!why.empty())
        text = "Pointer; // " + why;
    else
        text = (result.empty() ? "procedure" : "function") + parameters + result + "; " +
               (type.convention == Convention::Stdcall ? "stdcall" : "cdecl") + ";";
    declarations_.push_back("  " + taken_name + " = " + text + "\n");
    PascalTypeUse use = named(taken_name, kPointerSize, kPointerSize);
    if (declaration_key != 0) declared_[declaration_key] = use;
    return use;
}

// Declares the record after the types of its fields, which are resolved while its name stands in
// declaring. typedef_key is 0 if the name does not come from a typedef.
PascalTypeUse PascalTypes::record_use(ModuleTypes& types, TypeId id, const std::string& name,
                                      std::uint32_t typedef_key, Place place, int depth) {
    const Type& type = types.module->types[id];
    // A record named only by its typedef is that typedef's: another typedef of a
    // record laid out alike is still a type of its own.
    const std::uint32_t own = typedef_key != 0 && type.name.empty() ? 0 : key(types, id, 0);
    // The record may have been recorded by its own key or by the typedef's. A 0 is no key and must
    // not be looked up.
    for (const std::uint32_t k : {own, typedef_key})
        if (k != 0)
            if (const auto found = declared_.find(k); found != declared_.end()) return found->second;
    // The record is still open further up the call chain. A pointer needs just its name, whereas a
    // field by value would need the layout that is being worked out.
    if (!types.declaring[id].empty()) {
        if (place == Place::PointerTarget) return named(types.declaring[id], 0, 0);
        return unstated("a record that contains itself");
    }
    const char* kind = type.kind == TypeKind::Union ? "union" : "struct";
    if (type.declaration)
        return unstated(std::string(kind) + " " + type.name + ", which the module leaves incomplete");

    // Taken after the checks above, so that a record refused there uses up no name. take can alter
    // the name, and pointers and fields must refer to what it returns.
    const std::string pascal = escaped_identifier(take(identifier_from(name)));
    types.declaring[id] = pascal;
    std::uint32_t align = 1;
    // The call also sets align to the alignment the Pascal record will have, which an enclosing
    // record needs for its own layout.
    const std::string body = type.kind == TypeKind::Union
                                 ? union_variants(types, type, unescaped(pascal), align, depth)
                                 : record_fields(types, type, unescaped(pascal), align, depth);
    types.declaring[id].clear();
    const std::string size = std::to_string(type.size);
    const std::string shown = unescaped(pascal);
    // The directive after the type stops the build if the Pascal compiler arrives at another size
    // than C: a foo of 12 bytes is followed by a test for SizeOf(foo) <> 12.
    declarations_.push_back("  " + pascal + " = " + body + "  end;\n  {$IF SizeOf(" + pascal +
                            ") <> " + size + "} {$MESSAGE ERROR '" + shown + " is not " + size +
                            " bytes'} {$IFEND}\n");
    const PascalTypeUse use = named(pascal, type.size, align);
    // From now on declared_ answers for this record, under both keys where it has both, and
    // declaring is no longer needed.
    if (own != 0) declared_[own] = use;
    if (typedef_key != 0) declared_[typedef_key] = use;
    return use;
}

// The fields of a struct at their offsets: "record" and its fields, or "packed
// record" with filler where the compilers would place a field elsewhere.
std::string PascalTypes::record_fields(ModuleTypes& types, const Type& record,
                                       const std::string& name, std::uint32_t& align, int depth) {
    const DebugModule& module = *types.module;
    std::vector<const Member*> members;
    for (const Member& member : record.members) members.push_back(&member);
    // The passes below compare each member with the one before it and so need rising offsets. The
    // bit position also orders bit fields that share an offset, and a stable sort keeps members at
    // the same place in their C order.
    std::stable_sort(members.begin(), members.end(), [](const Member* a, const Member* b) {
        return a->offset * 8 + a->bit_offset < b->offset * 8 + b->bit_offset;
    });

    LocalNames names;
    std::vector<Field> fields;
    std::vector<std::string> notes;  // comment lines after the fields
    const auto note = [&](const std::string& field, const std::string& text) {
        notes.push_back("    // " + field + ": " + text + "\n");
    };
    for (std::size_t i = 0; i < members.size();) {
        const Member& member = *members[i];
        const std::string member_name =
            member.name.empty() ? std::string("anonymous") : identifier_from(member.name);
        if (member.bit_size != 0) {
            BitGroup group;
            group.start = member.offset;
            // The range starts as the storage unit of the declared type, 4 bytes for an int. It
            // must hold at least 1 byte, or the loop below would not take even this member and i
            // would stand still.
            group.end = member.offset + std::max<std::uint64_t>(size_of(module, member.type), 1);
            std::uint64_t low_bit = member.offset * 8 + member.bit_offset;
            std::uint64_t high_bit = low_bit + member.bit_size;
            // Takes in the bit fields that follow as long as their unit begins inside the group,
            // and each of them can move the end further out.
            for (; i < members.size() && members[i]->bit_size != 0 &&
                   members[i]->offset >= group.start && members[i]->offset < group.end;
                 ++i) {
                const Member& part = *members[i];
                group.end = std::max(group.end, part.offset + std::max<std::uint64_t>(
                                                                  size_of(module, part.type), 1));
                high_bit = std::max(high_bit, part.offset * 8 + part.bit_offset + part.bit_size);
                group.members.push_back(&part);
            }
            const std::uint64_t previous_end =
                fields.empty() ? 0 : fields.back().offset + fields.back().size;
            const std::uint64_t next = i < members.size() ? members[i]->offset : record.size;
            // The whole units do not fit between the neighbours, so the group shrinks to the bytes
            // its bits touch. With a char at 0 and a 4-bit int field at offset 0, bit 8, the unit
            // would cover the char; start becomes 8 / 8 = 1 and end (12 + 7) / 8 = 2, which is one
            // Byte.
            if (group.start < previous_end || group.end > next) {
                group.start = low_bit / 8;
                group.end = (high_bit + 7) / 8;
            }
            fields.push_back(bit_field(group, names, true));
            continue;
        }
        // Advanced here so that each continue below also moves on to the next member.
        ++i;
        const Type& member_type = type_at(module, through_typedefs(module, member.type));
        // A flexible array adds no elements to the size of a C struct, and a field for it would
        // make the record longer. A comment line tells where it starts.
        if (member_type.kind == TypeKind::Array && (member_type.flexible || member_type.count == 0)) {
            const PascalTypeUse element =
                resolve(types, member_type.target, Place::Field, name + "_" + member_name, depth + 1);
            note(member.name, "array of " + (element.why.empty() ? element.name : element.why) +
                                  " from offset " + std::to_string(member.offset) +
                                  ", a flexible array member");
            continue;
        }
        const std::uint64_t c_size = size_of(module, member.type);
        PascalTypeUse use =
            resolve(types, member.type, Place::Field, name + "_" + member_name, depth + 1);
        Field field;
        field.offset = member.offset;
        field.comment = "offset " + std::to_string(member.offset);
        // A C size of 0 leaves nothing to compare with, and the Pascal type's own size is used.
        // Otherwise the two must agree, or the fields after this one would move.
        if (use.why.empty() && (c_size == 0 || use.size == c_size)) {
            field.type = use.name;
            field.size = use.size;
            field.align = use.align;
        } else {
            if (use.why.empty()) use.why = "a Pascal type of another size";
            // Without a size no bytes can be set aside, so the member is kept as a comment line
            // alone.
            if (c_size == 0) {
                note(member_name, use.why + ", at offset " + std::to_string(member.offset));
                continue;
            }
            // Bytes of the C size hold the place, so that later fields keep their offsets, and the
            // comment says why the type is missing. The alignment stays at its default of 1, which
            // suits a byte array.
            field.type = byte_array(c_size);
            field.size = c_size;
            field.comment += "; " + use.why;
        }
        field.name = names.take(member_name);
        fields.push_back(std::move(field));
    }

    // Fields that overlap the one before or end past the record cannot be stated.
    std::vector<Field> placed;
    // end comes from the last field kept, so a field that is dropped does not push out those after
    // it. What remains lies in rising order, without overlap and inside the record, and the layout
    // and filler steps below rely on that.
    for (Field& field : fields) {
        const std::uint64_t end = placed.empty() ? 0 : placed.back().offset + placed.back().size;
        if (field.offset < end || field.offset + field.size > record.size) {
            note(field.name, field.type + " at offset " + std::to_string(field.offset) +
                                 (field.offset < end ? ", over the field before"
                                                     : ", past the end of the record"));
            continue;
        }
        placed.push_back(std::move(field));
    }

    // Follows the offsets a plain record would give. A Byte at 0 and an Integer at 4 fit, since
    // round_up(1, 4) is 4. With the Integer at 1 the two differ, and the record must be packed. An
    // align of 0 packs it too, because the compilers may disagree on it.
    bool packed = false;
    std::uint64_t position = 0;
    std::uint32_t widest = 1;
    for (const Field& field : placed) {
        if (field.align == 0 || round_up(position, field.align) != field.offset) packed = true;
        if (field.align != 0) widest = std::max(widest, field.align);
        position = field.offset + field.size;
    }
    // Padding at the end counts as well: an Integer and a Byte end at 5, which a plain record
    // rounds up to 8, so a C size of 5 calls for packed.
    if (round_up(position, widest) != record.size) packed = true;
    // Pascal aligns a packed record to 1 byte, and an enclosing record must reckon with that and
    // not with the alignment of the fields inside.
    align = packed ? 1 : widest;

    std::string text = packed ? "packed record\n" : "record\n";
    position = 0;
    // Reads position by reference; the loop below moves it after each field. In a packed record
    // with a Byte at 0 and a Double at 8 this writes "_fill: array[0..6] of Byte;" for offset 1.
    // take numbers further fillers and keeps them off C members with that name.
    const auto fill = [&](std::uint64_t to) {
        if (to <= position) return;
        Field filler;
        filler.name = names.take("_fill");
        filler.type = byte_array(to - position);
        filler.comment = "offset " + std::to_string(position);
        text += field_line(filler, "    ", "");
    };
    for (const Field& field : placed) {
        // A plain record gets no filler: the pass above has found that the compiler's own padding
        // leads to these offsets.
        if (packed) fill(field.offset);
        text += field_line(field, "    ", "");
        position = field.offset + field.size;
    }
    if (packed) fill(record.size);
    for (const std::string& line : notes) text += line;
    return text;
}

// A union as a variant record: each member a variant of its own at offset 0.
std::string PascalTypes::union_variants(ModuleTypes& types, const Type& record,
                                        const std::string& name, std::uint32_t& align, int depth) {
    const DebugModule& module = *types.module;
    LocalNames names;
    std::vector<Field> variants;
    std::vector<std::string> notes;
    for (const Member& member : record.members) {
        const std::string member_name =
            member.name.empty() ? std::string("anonymous") : identifier_from(member.name);
        const std::uint64_t c_size = size_of(module, member.type);
        // Bit fields of a union all start at its beginning and do not follow one another as in a
        // struct, so each makes a group of its own.
        if (member.bit_size != 0 && member.offset == 0) {
            BitGroup group;
            group.end = std::max<std::uint64_t>(c_size, 1);
            group.members.push_back(&member);
            variants.push_back(bit_field(group, names, false));
            continue;
        }
        PascalTypeUse use =
            resolve(types, member.type, Place::Field, name + "_" + member_name, depth + 1);
        // Variants begin together, so a member at another offset cannot be one, nor can a member
        // whose size is missing or differs from C's. These are kept as comment lines.
        if (member.offset != 0 || c_size == 0 || (use.why.empty() && use.size != c_size)) {
            notes.push_back("    // " + member_name + ": " +
                            (use.why.empty() ? use.name : use.why) + " at offset " +
                            std::to_string(member.offset) + "\n");
            continue;
        }
        Field field;
        field.name = names.take(member_name);
        field.size = c_size;
        if (use.why.empty()) {
            field.type = use.name;
            field.align = use.align;
        } else {
            // The type has no Pascal form but its size is known, so a variant of that many bytes
            // keeps the union large enough.
            field.type = byte_array(c_size);
            field.comment = use.why;
        }
        variants.push_back(std::move(field));
    }
    bool packed = false;
    std::uint64_t largest = 0;
    std::uint32_t widest = 1;
    for (const Field& variant : variants) {
        // Packing moves no variant, as they all start at 0; it changes the alignment of the union
        // and the rounding of its size.
        if (variant.align == 0) packed = true;
        widest = std::max(widest, variant.align);
        largest = std::max(largest, variant.size);
    }
    align = packed ? 1 : widest;
    // A plain record rounds its size up to the widest alignment. Five bytes beside an Integer
    // would give 8, so a C union of 5 bytes has to be packed.
    if (!packed && round_up(largest, widest) > record.size) {
        packed = true;
        align = 1;
    }
    // Where the variants fall short of C's size, one more variant of the full size makes up for
    // it: 6 bytes at alignment 1 in a union of 8 get "array[0..7] of Byte".
    if (round_up(largest, align) < record.size) {
        Field filler;
        filler.name = names.take("_fill");
        filler.type = byte_array(record.size);
        filler.size = record.size;
        variants.push_back(std::move(filler));
    }
    std::string text = packed ? "packed record\n" : "record\n";
    // No tag field is named after case, so the selector takes no storage and the labels below are
    // mere numbers.
    if (!variants.empty()) text += "    case Integer of\n";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Field& variant = variants[i];
        std::string line = "      " + std::to_string(i) + ": (" +
                           escaped_identifier(variant.name) + ": " + variant.type + ");";
        if (!variant.comment.empty()) line += " // " + variant.comment;
        text += line + "\n";
    }
    for (const std::string& line : notes) text += line;
    return text;
}

// Gives a Pascal enumeration where the values allow it, else an integer type with typed constants.
// The names of the values go through take, because Pascal puts them in the same scope as the
// unit's types.
PascalTypeUse PascalTypes::enum_use(ModuleTypes& types, TypeId id, const std::string& name,
                                    std::uint32_t typedef_key) {
    const Type& type = types.module->types[id];
    const std::uint32_t own = typedef_key != 0 && type.name.empty() ? 0 : key(types, id, 0);
    for (const std::uint32_t k : {own, typedef_key})
        if (k != 0)
            if (const auto found = declared_.find(k); found != declared_.end()) return found->second;

    // Sorting a copy puts equal values side by side for the check below and lists the enumeration
    // in rising order, while type.enumerators keeps the C order for the constants.
    std::vector<debuginfo::Enumerator> values = type.enumerators;
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a.value < b.value; });
    // The enumeration is written for a storage of 4 bytes, so an enum of 1 or 2 bytes takes the
    // integer way, as does one without values.
    bool fits = type.size == 4 && !values.empty();
    bool negative = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        negative = negative || values[i].value < 0;
        // The value 2147483648 is one past the largest Int32, for example, so an enum that holds
        // it and nothing negative becomes a Cardinal.
        if (values[i].value < std::numeric_limits<std::int32_t>::min() ||
            values[i].value > std::numeric_limits<std::int32_t>::max() ||
            (i > 0 && values[i].value == values[i - 1].value))
            fits = false;
    }
    // An enum without a stated size counts as 4 bytes. fits is false for it, so it still becomes
    // an integer type.
    const std::uint64_t size = type.size == 0 ? 4 : type.size;
    const std::string pascal = escaped_identifier(take(identifier_from(name)));
    PascalTypeUse use = named(pascal, size, natural_align(size));
    if (fits) {
        // Makes text write the $MINENUMSIZE directive, without which Pascal could store a small
        // enumeration in 1 byte.
        enumerations_ = true;
        std::string list;
        // Each value is written out, which keeps gaps: RED and GREEN = 5 in color give "color =
        // (RED = 0, GREEN = 5);".
        for (const auto& value : values)
            list += (list.empty() ? "" : ", ") + escaped_identifier(take(identifier_from(value.name))) +
                    " = " + std::to_string(value.value);
        const std::string line = "  " + pascal + " = (" + list + ");\n";
        declarations_.push_back(line);
    } else {
        const char* integer = nullptr;
        switch (size) {
            case 1: integer = negative ? "ShortInt" : "Byte"; break;
            case 2: integer = negative ? "SmallInt" : "Word"; break;
            case 4: integer = negative ? "Integer" : "Cardinal"; break;
            case 8: integer = negative ? "Int64" : "UInt64"; break;
            default: break;
        }
        if (integer == nullptr)
            return unstated("an enum of " + std::to_string(size) + " bytes, which no Pascal type matches");
        declarations_.push_back("  " + pascal + " = " + integer + ";\n");
        const unsigned bits = static_cast<unsigned>(size * 8);
        for (const auto& value : type.enumerators) {
            // The value as the enum's storage holds it.
            std::uint64_t stored = static_cast<std::uint64_t>(value.value);
            // In a 1-byte enum with negative values, -1 becomes 255 here; its top bit is set, so
            // 255 - 256 below gives -1 again. Without negative values 255 stays as it is. The test
            // on bits avoids a shift by 64, which C++ leaves undefined.
            if (bits < 64) stored &= (std::uint64_t{1} << bits) - 1;
            std::string shown;
            if (negative && bits < 64 && (stored >> (bits - 1)) != 0)
                shown = std::to_string(static_cast<std::int64_t>(stored) -
                                       static_cast<std::int64_t>(std::uint64_t{1} << bits));
            else if (negative)
                shown = std::to_string(static_cast<std::int64_t>(stored));
            else
                shown = std::to_string(stored);
            constants_ += "  " + escaped_identifier(take(identifier_from(value.name))) + ": " +
                          pascal + " = " + shown + ";\n";
        }
    }
    if (own != 0) declared_[own] = use;
    if (typedef_key != 0) declared_[typedef_key] = use;
    return use;
}

std::string PascalTypes::text() const {
    // Constants are added after the line of their integer type, so without declarations there are
    // no constants either.
    if (declarations_.empty()) return {};
    // The records' layout is stated for the alignment both compilers take by
    // default, whatever the project sets.
    std::string text = "{$ALIGN 8}\n";
    if (enumerations_) text += "{$MINENUMSIZE 4}\n";
    text += "type\n";
    // The lines stay in the order they were made and in one type section. A pointer can stand
    // ahead of the record it names, and Pascal allows that just within the same section.
    for (const std::string& declaration : declarations_) text += declaration;
    text += "\n";
    // Follows the types, since each constant has its enum's integer type.
    if (!constants_.empty()) text += "const\n" + constants_ + "\n";
    return text;
}

}  // namespace kavro
