#include "debuginfo/codeview_reader.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bytes/failure.h"
#include "bytes/little_endian.h"
#include "debuginfo/codeview_fields.h"
#include "debuginfo/codeview_format.h"
#include "debuginfo/codeview_symbols.h"
#include "debuginfo/codeview_types.h"

namespace kavro::debuginfo {

namespace {

using namespace codeview;

constexpr std::string_view kTypeSection = ".debug$T";
constexpr std::string_view kSymbolSection = ".debug$S";

// The one type section; two would number their records over each other.
const DebugSection* type_section(const DebugSections& sections) {
    const DebugSection* found = nullptr;
    for (const DebugSection& section : sections) {
        if (section.name != kTypeSection) continue;
        if (found != nullptr) fail_invalid_input();
        found = &section;
    }
    return found;
}

// A typedef of a type that has no name of its own (an anonymous structure, a
// function or a function pointer type) is how the C code names that type, so
// the places that use the type use the typedef.
bool named_by_typedef(const DebugModule& module, const Type& type) {
    switch (type.kind) {
        case TypeKind::Struct:
        case TypeKind::Union:
        case TypeKind::Enum: return type.name.empty();
        case TypeKind::Function: return true;
        case TypeKind::Pointer: return module.types[type.target].kind == TypeKind::Function;
        default: return false;
    }
}

void use_typedefs(DebugModule& module, const std::map<TypeId, TypeId>& typedef_of) {
    if (typedef_of.empty()) return;
    const auto use = [&](TypeId& id) {
        if (const auto found = typedef_of.find(id); found != typedef_of.end()) id = found->second;
    };
    for (Type& type : module.types) {
        if (type.kind == TypeKind::Typedef) continue;
        use(type.target);
        for (Member& member : type.members) use(member.type);
        for (TypeId& parameter : type.parameters) use(parameter);
    }
    for (Routine& routine : module.routines) {
        use(routine.result);
        for (Parameter& parameter : routine.parameters) use(parameter.type);
    }
    for (Variable& variable : module.variables) use(variable.type);
}

// CodeView names no typedef in the types themselves: the symbols name them.
void add_typedefs(DebugModule& module, TypeRecords& types, const std::vector<TypedefName>& names) {
    std::set<std::pair<std::string, TypeId>> added;
    std::map<TypeId, TypeId> typedef_of;
    for (const TypedefName& name : names) {
        if (anonymous_name(name.name)) continue;
        const TypeId target = types.type(name.type);
        const Type& aliased = module.types[target];
        const bool tag = aliased.kind == TypeKind::Struct || aliased.kind == TypeKind::Union ||
                         aliased.kind == TypeKind::Enum;
        if (tag && aliased.name == name.name) continue;  // the tag is its own name
        if (!added.emplace(name.name, target).second) continue;
        Type alias;
        alias.kind = TypeKind::Typedef;
        alias.name = name.name;
        alias.size = aliased.size;
        alias.target = target;
        const bool stands_for = named_by_typedef(module, aliased);
        module.types.push_back(std::move(alias));
        if (stands_for) typedef_of.emplace(target, static_cast<TypeId>(module.types.size() - 1));
    }
    use_typedefs(module, typedef_of);
}

}  // namespace

std::optional<DebugModule> read_codeview(const DebugSections& sections) {
    const DebugSection* types = type_section(sections);
    std::vector<const DebugSection*> symbols;
    for (const DebugSection& section : sections) {
        if (section.name == kSymbolSection) symbols.push_back(&section);
    }
    if ((types == nullptr && symbols.empty()) || types_in_pdb(sections)) return std::nullopt;
    if (types != nullptr && types->malformed) fail_invalid_input();
    for (const DebugSection* section : symbols) {
        if (section->malformed) fail_invalid_input();
    }

    std::size_t input_size = types != nullptr ? types->size : 0;
    for (const DebugSection* section : symbols) input_size += section->size;
    DebugModule module;
    TypeRecords records(types, input_size, module);
    std::vector<TypedefName> typedefs;
    for (const DebugSection* section : symbols) read_symbols(*section, records, module, typedefs);
    add_typedefs(module, records, typedefs);
    return module;
}

bool types_in_pdb(const DebugSections& sections) {
    for (const DebugSection& section : sections) {
        if (section.name != kTypeSection) continue;
        // The signature, then the first record's length and kind.
        if (section.size < 8 || load_u32(section.data) != kSignature) return false;
        const std::uint16_t kind = load_u16(section.data + 6);
        return load_u16(section.data + 4) >= 2 &&
               (kind == kTypeServer2 || kind == kTypeServer || kind == kPrecompiled);
    }
    return false;
}

}  // namespace kavro::debuginfo
