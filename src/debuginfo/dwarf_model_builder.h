#pragma once
// Builds the debug model from DWARF entries as they are read, in one pass: each
// type entry gets a TypeId the first time it is seen, whether as an entry or as
// the target of a reference, so a type may be used before its entry comes.
// const, volatile, restrict and atomic stand for the type they qualify. Once all
// units are read, finish() resolves what the entries left open (qualified types,
// inherited declarations of routines, sizes, the sign of enumerators) and gives
// the model.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "debuginfo/debug_model.h"
#include "debuginfo/dwarf_entries.h"

namespace kavro::debuginfo {

class DwarfModelBuilder {
public:
    DwarfModelBuilder();

    // A unit begins; its entries follow through enter() and leave().
    void begin_unit(const UnitHeader& unit, const EntryReader& reader);
    // An entry, in the scope of the entries that enclose it; when it has
    // children, leave() follows them.
    void enter(const Entry& entry);
    void leave();
    bool in_unit() const { return !scopes_.empty(); }

    DebugModule finish();

private:
    enum class Role : std::uint8_t { unit, record, enumeration, array, function_type, routine, other };
    struct Scope {
        Role role = Role::other;
        std::uint32_t index = 0;  // the TypeId or the routine draft
    };
    struct ParameterDraft {
        std::string_view name;
        TypeId type = kVoidType;
        bool typed = false;
    };
    struct RoutineDraft {
        std::size_t offset = 0;
        std::string_view name;
        std::string_view linkage_name;
        TypeId result = kVoidType;
        bool has_result = false;
        std::vector<ParameterDraft> parameters;
        bool variadic = false;
        bool external = false;
        bool declaration = false;
        bool defined = false;  // code of its own in the module
        bool unit_scope = false;
        std::int32_t convention = -1;  // DW_CC_*, -1 when not stated
        std::uint64_t origin = kNoOrigin;
    };
    struct VariableDraft {
        std::size_t offset = 0;
        std::string_view name;
        std::string_view linkage_name;
        TypeId type = kVoidType;
        bool has_type = false;
        bool external = false;
        bool defined = false;
        std::uint64_t origin = kNoOrigin;
    };
    // A bit field's place, worked out once the sizes of all types are known.
    struct BitField {
        TypeId record = 0;
        std::uint32_t member = 0;
        std::uint64_t storage = 0;  // bytes of its storage unit, 0 when the entry gives none
        bool from_start = false;    // DW_AT_data_bit_offset rather than DW_AT_bit_offset
        std::int64_t bits = 0;
    };
    struct EnumeratorWidth {
        TypeId enumeration = 0;
        std::uint32_t index = 0;
        Constant value;
    };
    static constexpr std::uint64_t kNoOrigin = ~std::uint64_t{0};

    TypeId type_at(std::size_t offset);
    TypeId referenced_type(const Reference& reference);
    TypeId define_type(const Entry& entry, TypeKind kind);
    void add_member(const Entry& entry, TypeId record);
    void add_subrange(const Entry& entry, TypeId array);
    void close_array(TypeId array);
    void add_routine(const Entry& entry, bool unit_scope);
    void add_variable(const Entry& entry, bool unit_scope);

    void resolve_aliases();
    void renumber(const std::vector<TypeId>& representative);
    void compute_sizes();
    std::uint64_t size_of(TypeId id, std::vector<std::uint8_t>& state, unsigned depth);
    void place_bit_fields();
    bool is_signed_type(TypeId id) const;
    void sign_enumerators();
    void merge_routines();
    void merge_variables();

    DebugModule model_;
    const EntryReader* reader_ = nullptr;
    std::uint8_t address_size_ = 4;
    std::unordered_map<std::size_t, TypeId> type_at_;
    std::vector<TypeId> alias_of_;    // per TypeId: the type it stands for, or itself
    std::vector<std::uint8_t> read_;  // per TypeId: its entry has been read
    std::vector<std::uint8_t> signed_enum_;  // per TypeId: an enumeration that says it is signed
    std::vector<std::vector<std::uint64_t>> array_counts_;  // per open array: its dimensions
    std::vector<BitField> bit_fields_;
    std::vector<EnumeratorWidth> enumerators_;
    TypeId elsewhere_type_ = kVoidType;
    std::vector<RoutineDraft> routines_;
    std::unordered_map<std::size_t, std::uint32_t> routine_at_;
    std::vector<VariableDraft> variables_;
    std::unordered_map<std::size_t, std::uint32_t> variable_at_;
    std::vector<Scope> scopes_;
};

}  // namespace kavro::debuginfo
