/*
 * Turns a debug model's types, record layouts and routines into C-like text, and fetches the debug
 * sections of a COFF object. Type spelling recurses through ids in the module's type table;
 * layouts and routines are built on top of it. Records are spelled by tag and name alone, so a
 * struct that points to itself does not recurse without end.
 */
#include "support/object_debug_info.h"

#include "coff/coff_debug_sections.h"
#include "coff/coff_object.h"

namespace kavro::test {

using namespace debuginfo;

DebugSections debug_sections_of(const Bytes& object) {
    // The CoffObject lasts only for this statement, but the bytes of `object` must outlive the
    // returned sections.
    return coff::debug_sections_of(coff::CoffObject(object.data(), object.size(), false));
}

namespace {

// Cdecl is the unmarked case; the other names start with a blank so that they can be appended
// straight after the closing parenthesis.
const char* convention_name(Convention convention) {
    switch (convention) {
        case Convention::Cdecl: return "";
        case Convention::Stdcall: return " stdcall";
        case Convention::Fastcall: return " fastcall";
        case Convention::Thiscall: return " thiscall";
        case Convention::Vectorcall: return " vectorcall";
        case Convention::Other: return " other";
    }
    return "";
}

// Unnamed types of one tag all spell alike, as "struct {anonymous}", so the text cannot tell two
// of them apart.
std::string tagged(const char* tag, const Type& type) {
    return std::string(tag) + (type.name.empty() ? "{anonymous}" : type.name);
}

}  // namespace

std::string spelled(const DebugModule& module, TypeId id) {
    const Type& type = module.types.at(id);
    switch (type.kind) {
        case TypeKind::Void: return "void";
        case TypeKind::Base: return type.name;
        case TypeKind::Typedef: return type.name;
        // The star follows the whole target, unlike a C declarator: a pointer to a function reads
        // "int(int)*", one to an array "int[3]*".
        case TypeKind::Pointer: return spelled(module, type.target) + "*";
        case TypeKind::Struct: return tagged("struct ", type);
        case TypeKind::Union: return tagged("union ", type);
        case TypeKind::Enum: return tagged("enum ", type);
        case TypeKind::Array: {
            // The outer bound first, as C writes it: int[3][4].
            std::string bounds;
            TypeId element = id;
            // The walk gathers bounds from the outside in: an array of 3 whose target is an array
            // of 4 ints gives "[3]", then "[4]", and ends at int. Recursing on the target and
            // appending the bound, as pointers do, would give int[4][3].
            for (; module.types.at(element).kind == TypeKind::Array; element = module.types[element].target) {
                const Type& array = module.types[element];
                bounds += "[" + (array.flexible ? std::string() : std::to_string(array.count)) + "]";
            }
            return spelled(module, element) + bounds;
        }
        case TypeKind::Function: {
            std::string text = spelled(module, type.target) + "(";
            for (std::size_t k = 0; k < type.parameters.size(); ++k) {
                if (k != 0) text += ", ";
                text += spelled(module, type.parameters[k]);
            }
            // No comma is due without named parameters: "int(...)" against "int(int, ...)".
            if (type.variadic) text += type.parameters.empty() ? "..." : ", ...";
            return text + ")" + convention_name(type.convention);
        }
        case TypeKind::Unknown: return "?";
    }
    return "?";
}

// Only the outer type is opened up: a member that is itself a record appears by its tag and name.
std::string layout(const DebugModule& module, TypeId id) {
    const Type& type = module.types.at(id);
    std::string text = spelled(module, id) + " size " + std::to_string(type.size) + " {";
    for (const Member& member : type.members) {
        text += " " + spelled(module, member.type) + " " + member.name + "@" + std::to_string(member.offset);
        // A bit size of 0 marks an ordinary member. A field of 5 bits from bit 3 of the unit at
        // offset 4 reads "flags@4:3+5".
        if (member.bit_size != 0) {
            text += ":" + std::to_string(member.bit_offset) + "+" + std::to_string(member.bit_size);
        }
        text += ";";
    }
    for (const Enumerator& enumerator : type.enumerators) {
        text += " " + enumerator.name + " = " + std::to_string(enumerator.value) + ";";
    }
    return text + " }";
}

// The convention stands between the parameters and the symbol: "int f(int a) stdcall = _f@4".
std::string spelled(const DebugModule& module, const Routine& routine) {
    std::string text = routine.external ? "" : "static ";
    text += spelled(module, routine.result) + " " + routine.name + "(";
    for (std::size_t k = 0; k < routine.parameters.size(); ++k) {
        const Parameter& parameter = routine.parameters[k];
        if (k != 0) text += ", ";
        text += spelled(module, parameter.type);
        if (!parameter.name.empty()) text += " " + parameter.name;
    }
    if (routine.variadic) text += routine.parameters.empty() ? "..." : ", ...";
    return text + ")" + convention_name(routine.convention) + " = " + routine.linkage_name;
}

}  // namespace kavro::test
