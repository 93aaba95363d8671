#pragma once
// The type records of a CodeView type section (.debug$T), turned into the
// model's types. Records are numbered from 0x1000 in the order they come and
// refer only to records before them; a structure, union or enum that is only
// declared where it is used stands for the full definition of the same name,
// wherever that comes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "debuginfo/debug_model.h"
#include "debuginfo/debug_sections.h"

namespace kavro::debuginfo::codeview {

// What a procedure record says, for the routines that the symbols describe.
struct Procedure {
    TypeId result = kVoidType;
    std::vector<std::uint32_t> arguments;  // the argument list's type indices, the variadic mark left out
    std::vector<TypeId> parameters;        // the model types of the arguments
    bool variadic = false;
    Convention convention = Convention::Cdecl;
};

class TypeRecords {
public:
    // Reads every record of `section` (none when it is null) into `module`'s
    // types; malformed records raise the invalid-input failure. `input_size`,
    // the bytes of all the CodeView sections, sets what the model may grow to.
    TypeRecords(const DebugSection* section, std::size_t input_size, DebugModule& module);

    // The model type of a type index; one that names no record is invalid input.
    TypeId type(std::uint32_t index);
    // The procedure that a symbol's type index names, directly or through a
    // function id; null when it names anything else (a member function, none).
    const Procedure* procedure(std::uint32_t index) const;

    // Records may share a field or an argument list, so the model can grow
    // faster than its input: `units` more entries and name bytes, within a
    // bound that a few times the input's size sets, or the invalid-input failure.
    void spend(std::size_t units);

private:
    struct Record {
        std::uint16_t kind = 0;
        std::size_t start = 0;  // the record's fields, after its kind
        std::size_t end = 0;
        TypeId type = 0;        // its model type once made; kUnmade before
        std::uint32_t detail = 0;  // where the record's own table keeps it
    };
    struct Field {
        std::string name;
        std::uint32_t type = 0;
        std::uint64_t offset = 0;  // members
        std::uint64_t bits = 0;    // enumerators, as written
        bool enumerator = false;
    };
    struct FieldList {
        std::vector<Field> fields;
        std::size_t weight = 0;   // fields and the bytes of their names
        bool describable = true;  // false with base classes, virtual tables, unknown subrecords
    };
    struct BitField {
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        std::uint32_t position = 0;
    };
    // The leading fields of a structure, union or enum record.
    struct Aggregate {
        std::uint16_t properties = 0;
        std::uint32_t field_list = 0;
        std::uint32_t underlying = 0;  // enums
        std::uint64_t size = 0;
        std::string name;
        std::string key;  // the name that a declaration and its definition share
    };

    void split_records(const DebugSection& section);
    Aggregate read_aggregate(const Record& record) const;
    void claim_definitions();
    void read_record(std::size_t number);
    TypeId new_type(Type type);
    TypeId simple_type(std::uint32_t index);
    TypeId simple_base(std::uint32_t kind);
    // The record that a type index names, which must come before record `before`.
    std::size_t earlier_record(std::uint32_t index, std::size_t before) const;
    void check_reference(std::uint32_t index, std::size_t before) const;
    TypeId pointer(std::size_t number);
    TypeId procedure_type(std::size_t number);
    void read_argument_list(std::size_t number);
    void read_field_list(std::size_t number);
    void read_bit_field(std::size_t number);
    TypeId aggregate_type(std::size_t number);
    void fill_aggregate(TypeId id, const Record& record, const Aggregate& aggregate);
    const FieldList* field_list(std::uint32_t index) const;
    std::vector<Member> members(const FieldList& list);
    std::vector<Enumerator> enumerators(const FieldList& list, TypeId underlying);
    void count_array_elements();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    DebugModule& module_;
    std::vector<Record> records_;
    std::vector<TypeId> simple_;  // by built-in index, once made
    std::vector<std::vector<std::uint32_t>> argument_lists_;
    std::vector<FieldList> field_lists_;
    std::vector<BitField> bit_fields_;
    std::vector<Procedure> procedures_;
    std::unordered_map<std::string, TypeId> definitions_;   // by key
    std::unordered_map<std::string, TypeId> declarations_;  // by key, where no definition is
    std::vector<std::size_t> arrays_;  // records whose element count waits for all sizes
    std::size_t budget_ = 0;
};

}  // namespace kavro::debuginfo::codeview
