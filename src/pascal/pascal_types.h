#pragma once
// The interface's type section, written from the compiler's description of the
// types that routines and variables use: base types by size and encoding, records
// with every field at the offset the object gives, variant records for unions,
// enumerations, procedural types, and the pointer types between them, in an order
// Pascal accepts. A type that several modules of a set describe alike (same
// name, same layout) is declared once.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "debuginfo/debug_model.h"

namespace kavro {

// A C type as a Pascal declaration names it, or why Pascal cannot state it.
struct PascalTypeUse {
    std::string name;  // a Pascal type identifier; empty when `why` says why there is none
    std::string why;
    std::uint64_t size = 0;
    // The alignment both compilers give it in a record that is not packed; 0 where
    // they may differ (8-byte and 10-byte values), which only a packed record states.
    std::uint32_t align = 0;
};

class PascalTypes {
public:
    // `avoided`: the identifiers the unit declares besides its types (routines,
    // variables, the unit's name), which no type takes.
    explicit PascalTypes(const std::vector<std::string>& avoided);

    // The type of a parameter, result or variable, with what it needs declared.
    // `owner` names a type the C code leaves anonymous (a function pointer).
    PascalTypeUse use(const debuginfo::DebugModule& module, debuginfo::TypeId type,
                      std::string_view owner);

    // The same for a variable, which may be an array.
    PascalTypeUse variable_use(const debuginfo::DebugModule& module, debuginfo::TypeId type,
                               std::string_view owner);

    // Why a routine cannot return `type` as Delphi declares it (a struct by value
    // that C returns otherwise); empty where it can.
    static std::string result_problem(const debuginfo::DebugModule& module,
                                      debuginfo::TypeId type);

    // The size the module gives a type, through its typedefs; 0 where unknown.
    static std::uint64_t size_of(const debuginfo::DebugModule& module, debuginfo::TypeId type);

    // Whether an identifier names a type in this unit (declared, or a Pascal type
    // it uses), so that no parameter takes it.
    bool is_type_name(std::string_view identifier) const;

    // The `type` section and the constants of enums that Pascal enumerations
    // cannot hold; empty when nothing was declared.
    std::string text() const;

private:
    enum class Place : std::uint8_t { Value, Field, PointerTarget, AliasTarget };
    // What is worked out once for each type of one module.
    struct ModuleTypes {
        const debuginfo::DebugModule* module = nullptr;
        std::vector<std::uint32_t> keys;       // 0 until worked out
        std::vector<std::uint8_t> keying;      // 1 while its key is being worked out
        // A record's name while its fields are written; a typedef's while its target is.
        std::vector<std::string> declaring;
    };

    ModuleTypes& types_of(const debuginfo::DebugModule& module);
    std::uint32_t key(ModuleTypes& types, debuginfo::TypeId id, int depth);
    std::uint32_t shallow_key(ModuleTypes& types, debuginfo::TypeId id, int depth);
    std::uint32_t intern(std::string text);
    PascalTypeUse resolve(ModuleTypes& types, debuginfo::TypeId id, Place place,
                          const std::string& owner, int depth);
    PascalTypeUse typedef_use(ModuleTypes& types, debuginfo::TypeId id, Place place, int depth);
    PascalTypeUse pointer_use(ModuleTypes& types, debuginfo::TypeId target,
                              const std::string& taken_name, std::uint32_t declaration_key,
                              const std::string& owner, int depth);
    PascalTypeUse procedural_use(ModuleTypes& types, debuginfo::TypeId function,
                                 const std::string& taken_name, std::uint32_t declaration_key,
                                 const std::string& owner, int depth);
    PascalTypeUse record_use(ModuleTypes& types, debuginfo::TypeId id, const std::string& name,
                             std::uint32_t typedef_key, Place place, int depth);
    PascalTypeUse enum_use(ModuleTypes& types, debuginfo::TypeId id, const std::string& name,
                           std::uint32_t typedef_key);
    std::string record_fields(ModuleTypes& types, const debuginfo::Type& record,
                              const std::string& name, std::uint32_t& align, int depth);
    std::string union_variants(ModuleTypes& types, const debuginfo::Type& record,
                               const std::string& name, std::uint32_t& align, int depth);
    std::string pointer_to(const std::string& target);
    std::string take(const std::string& preferred);

    std::unordered_map<std::string, std::string> taken_;  // folded identifier -> as declared
    std::unordered_map<std::string, std::uint32_t> keys_;     // a type's description -> its key
    std::unordered_map<std::uint32_t, PascalTypeUse> declared_;  // key -> the declared type
    std::unordered_set<std::string> avoided_;  // folded names that are not types
    std::unordered_map<std::string, std::string> pointers_;    // pointee name -> pointer type
    std::unordered_map<const debuginfo::DebugModule*, std::size_t> module_index_;
    std::vector<ModuleTypes> modules_;
    std::vector<std::string> declarations_;  // in the order Pascal needs
    std::string constants_;
    bool enumerations_ = false;
};

}  // namespace kavro
