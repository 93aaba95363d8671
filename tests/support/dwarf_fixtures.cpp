/*
 * Reads compiled DWARF test objects and answers questions about the model of their debug
 * information. The lookups search a model's types and routines in order and return the first
 * match, as a reference or pointer into the model itself. The neutral spelling follows type ids
 * through the model's table recursively, so that one expected text serves several compilers.
 */
#include "support/dwarf_fixtures.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace kavro::test {

using namespace debuginfo;

Bytes dwarf_fixture(std::string_view object) { return read_fixture("dwarf/" + std::string(object)); }

// Name and kind must both match, because a struct and a typedef may share a name, as "struct node"
// and "typedef node" do.
const Type& named_type(const DebugModule& model, std::string_view name, TypeKind kind) {
    for (const Type& type : model.types)
        if (type.name == name && type.kind == kind) return type;
    // ADD_FAILURE marks the test as failed but lets it run on, so a reference is still owed: the
    // first type stands in, and the model must hold at least one.
    ADD_FAILURE() << "no type " << name;
    return model.types[0];
}

// Returns null without failing the test, so a caller can also check that a routine is absent.
const Routine* find_routine(const DebugModule& model, std::string_view name) {
    for (const Routine& routine : model.routines)
        if (routine.name == name) return &routine;
    return nullptr;
}

std::string neutral_spelling(const DebugModule& model, TypeId id) {
    const Type& type = model.types.at(id);
    switch (type.kind) {
    case TypeKind::Void: return "void";
    case TypeKind::Base: {
        // Sizes are in bytes: integers are spelled in bits (4 gives "int32"), while floats and
        // booleans keep the byte count (12 gives "float12").
        const std::string bits = std::to_string(type.size * 8);
        switch (type.encoding) {
        case BaseEncoding::Signed: return "int" + bits;
        case BaseEncoding::Unsigned: return "uint" + bits;
        case BaseEncoding::SignedChar: return "schar";
        case BaseEncoding::UnsignedChar: return "uchar";
        case BaseEncoding::Char: return "char";
        case BaseEncoding::Float: return "float" + std::to_string(type.size);
        case BaseEncoding::Boolean: return "bool" + std::to_string(type.size);
        case BaseEncoding::WideChar: return "wchar";
        case BaseEncoding::Other: return "other";
        }
        return "?";
    }
    case TypeKind::Pointer: return "*" + neutral_spelling(model, type.target);
    // Named types end the recursion here, so a struct that points to itself still has a finite
    // spelling.
    case TypeKind::Typedef: return "typedef " + type.name;
    case TypeKind::Struct: return "struct " + type.name;
    case TypeKind::Union: return "union " + type.name;
    case TypeKind::Enum: return "enum " + type.name;
    case TypeKind::Array:
        // The bound comes before the element, so three arrays of four ints read "[3][4]int32"; a
        // flexible array reads "[]".
        return "[" + (type.flexible ? std::string() : std::to_string(type.count)) + "]" +
               neutral_spelling(model, type.target);
    case TypeKind::Function: {
        std::string text = "fn(";
        for (std::size_t k = 0; k < type.parameters.size(); ++k)
            text += (k == 0 ? "" : ",") + neutral_spelling(model, type.parameters[k]);
        if (type.variadic) text += ",...";
        return text + "):" + neutral_spelling(model, type.target);
    }
    case TypeKind::Unknown: return "unknown";
    }
    return "?";
}

}  // namespace kavro::test
