#pragma once
// What a module's debug information says about the routines, variables and
// types it defines, in the terms a Pascal declaration needs; the DWARF and the
// CodeView readers both fill it, and the Pascal unit is written from it.
#include <cstdint>
#include <string>
#include <vector>

namespace kavro::debuginfo {

// An index into DebugModule::types; entry 0 is `void` (and "no type").
using TypeId = std::uint32_t;
inline constexpr TypeId kVoidType = 0;

enum class TypeKind : std::uint8_t {
    Void,
    Base,      // encoding and size
    Pointer,   // target: the pointee (const and volatile dropped)
    Typedef,   // name, target: the aliased type
    Struct,    // members at their offsets
    Union,     // members, each at offset 0
    Enum,      // enumerators; target: the underlying type where known
    Array,     // target: the element type; count elements (0 with `flexible`)
    Function,  // target: the result type; parameters, variadic, convention
    Unknown,   // a type the readers do not describe (a vector, a C++ class feature)
};

enum class BaseEncoding : std::uint8_t {
    Signed,
    Unsigned,
    SignedChar,    // `signed char`
    UnsignedChar,  // `unsigned char`
    Char,          // plain `char`
    Float,
    Boolean,
    WideChar,      // `wchar_t`, `char16_t`
    Other,         // complex, decimal, ...
};

enum class Convention : std::uint8_t { Cdecl, Stdcall, Fastcall, Thiscall, Vectorcall, Other };

struct Member {
    std::string name;  // empty for an anonymous member
    TypeId type = kVoidType;
    std::uint64_t offset = 0;       // bytes from the start of the record
    std::uint32_t bit_offset = 0;   // bit fields: from bit 0 of the storage unit at `offset`
    std::uint32_t bit_size = 0;     // 0 when not a bit field
};

struct Enumerator {
    std::string name;
    std::int64_t value = 0;
};

struct Type {
    TypeKind kind = TypeKind::Void;
    std::string name;        // tag, typedef or base type name as the C code spells it; empty if anonymous
    std::uint64_t size = 0;  // in bytes; 0 where unknown or incomplete
    BaseEncoding encoding = BaseEncoding::Other;
    TypeId target = kVoidType;
    std::uint64_t count = 0;
    bool flexible = false;     // an array member without a bound
    bool declaration = false;  // a struct, union or enum only declared here (incomplete)
    bool variadic = false;
    Convention convention = Convention::Cdecl;
    std::vector<Member> members;
    std::vector<Enumerator> enumerators;
    std::vector<TypeId> parameters;
};

struct Parameter {
    std::string name;  // empty when the debug information gives none
    TypeId type = kVoidType;
};

struct Routine {
    std::string name;          // as the source names it
    std::string linkage_name;  // the symbol's name where the debug information gives it
    TypeId result = kVoidType;
    std::vector<Parameter> parameters;
    bool variadic = false;
    Convention convention = Convention::Cdecl;
    bool external = true;  // external linkage (not static)
};

struct Variable {
    std::string name;
    std::string linkage_name;
    TypeId type = kVoidType;
    bool external = true;
};

struct DebugModule {
    std::vector<Type> types{Type{}};  // types[0] is void
    std::vector<Routine> routines;    // the routines the module defines
    std::vector<Variable> variables;  // the variables the module defines
};

}  // namespace kavro::debuginfo
