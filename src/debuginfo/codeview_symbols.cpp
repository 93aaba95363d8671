#include "debuginfo/codeview_symbols.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "bytes/byte_reader.h"
#include "bytes/failure.h"
#include "debuginfo/codeview_fields.h"
#include "debuginfo/codeview_format.h"

namespace kavro::debuginfo::codeview {

namespace {

// Where a procedure symbol keeps its code offset, and a data symbol its data
// offset: the relocation there names the symbol that the linker knows.
constexpr std::size_t kProcedureOffsetField = 28;
constexpr std::size_t kDataOffsetField = 4;

bool opens_procedure(std::uint16_t kind) {
    return kind == kGlobalProcedure || kind == kLocalProcedure || kind == kGlobalProcedureId ||
           kind == kLocalProcedureId || kind == kLocalProcedureDpc || kind == kLocalProcedureDpcId;
}

bool opens_scope(std::uint16_t kind) {
    return opens_procedure(kind) || kind == kThunk || kind == kBlock || kind == kWith ||
           kind == kSeparatedCode || kind == kInlineSite || kind == kInlineSite2;
}

bool closes_scope(std::uint16_t kind) {
    return kind == kScopeEnd || kind == kProcedureIdEnd || kind == kInlineSiteEnd;
}

struct NamedValue {
    std::string name;
    std::uint32_t type = 0;
};

// The routine whose scope is open, with the names its parameters may take.
struct OpenRoutine {
    Routine routine;
    const Procedure* procedure = nullptr;
    std::vector<NamedValue> flagged;     // locals marked as parameters
    std::vector<NamedValue> positional;  // frame and register variables, parameters first
};

class SymbolReader {
public:
    SymbolReader(const DebugSection& section, TypeRecords& types, DebugModule& module,
                 std::vector<TypedefName>& typedefs)
        : section_(section), types_(types), module_(module), typedefs_(typedefs) {
        for (const DebugRelocation& relocation : section.relocations) relocations_.push_back(&relocation);
        std::sort(relocations_.begin(), relocations_.end(),
                  [](const DebugRelocation* a, const DebugRelocation* b) { return a->offset < b->offset; });
    }

    void read() {
        ByteReader reader(section_.data, 0, section_.size);
        if (reader.u32() != kSignature) fail_invalid_input();
        while (!reader.at_end()) {
            const std::uint32_t kind = reader.u32();
            const std::uint32_t length = reader.u32();
            const std::size_t start = reader.position();
            reader.skip(length);
            if (kind == kSubsectionSymbols) read_subsection(start, reader.position());
            // Subsections start on 4-byte boundaries.
            reader.skip(std::min<std::size_t>((4 - length % 4) % 4, reader.remaining()));
        }
        if (depth_ != 0) fail_invalid_input();
    }

private:
    void read_subsection(std::size_t start, std::size_t end) {
        ByteReader reader(section_.data, start, end);
        while (!reader.at_end()) {
            const std::uint16_t length = reader.u16();
            if (length < 2) fail_invalid_input();
            const std::size_t record_start = reader.position();
            reader.skip(length);
            ByteReader record(section_.data, record_start, reader.position());
            read_symbol(record.u16(), record);
        }
    }

    void read_symbol(std::uint16_t kind, ByteReader& record) {
        if (closes_scope(kind)) {
            if (depth_ == 0) fail_invalid_input();
            if (--depth_ == 0 && open_) finish_routine();
            return;
        }
        if (opens_scope(kind)) {
            if (depth_ == 0 && opens_procedure(kind)) open_routine(kind, record);
            ++depth_;
            return;
        }
        if (depth_ == 0) {
            read_module_symbol(kind, record);
        } else if (depth_ == 1 && open_) {
            read_routine_symbol(kind, record);
        }
    }

    void open_routine(std::uint16_t kind, ByteReader& record) {
        const std::size_t fields = record.position();
        record.skip(24);  // parent, end, next, code length, debug start and end
        const std::uint32_t type = record.u32();
        record.skip(7);   // offset, segment, flags
        OpenRoutine open;
        open.routine.name = record_name(record);
        open.routine.linkage_name = linkage_name(fields + kProcedureOffsetField);
        open.routine.external = kind == kGlobalProcedure || kind == kGlobalProcedureId;
        // A member function, or a routine of no stated type, keeps the
        // declaration that its name gives.
        open.procedure = types_.procedure(type);
        if (open.procedure == nullptr) {
            types_.type(type);  // still an index the type section must hold
            return;
        }
        open.routine.result = open.procedure->result;
        open.routine.variadic = open.procedure->variadic;
        open.routine.convention = open.procedure->convention;
        types_.spend(open.procedure->parameters.size());
        for (const TypeId parameter : open.procedure->parameters) {
            open.routine.parameters.push_back({std::string(), parameter});
        }
        open_ = std::move(open);
    }

    void read_routine_symbol(std::uint16_t kind, ByteReader& record) {
        NamedValue value;
        switch (kind) {
            case kLocal: {
                value.type = record.u32();
                const std::uint16_t flags = record.u16();
                value.name = record_name(record);
                if ((flags & kLocalIsParameter) != 0) open_->flagged.push_back(std::move(value));
                return;
            }
            case kRegisterRelative:
                record.u32();  // offset
                value.type = record.u32();
                record.u16();  // register
                break;
            case kFramePointerRelative:
                record.u32();  // offset
                value.type = record.u32();
                break;
            case kRegister:
                value.type = record.u32();
                record.u16();  // register
                break;
            default: return;
        }
        value.name = record_name(record);
        open_->positional.push_back(std::move(value));
    }

    // Locals marked as parameters name them in order. Without the mark (frame
    // and register variables), the parameters come first: each takes the next
    // variable's name as long as the types agree.
    void finish_routine() {
        OpenRoutine& open = *open_;
        std::vector<Parameter>& parameters = open.routine.parameters;
        const std::vector<std::uint32_t>& arguments = open.procedure->arguments;
        if (!open.flagged.empty()) {
            for (std::size_t k = 0; k < parameters.size() && k < open.flagged.size(); ++k) {
                parameters[k].name = open.flagged[k].name;
            }
        } else {
            for (std::size_t k = 0; k < parameters.size() && k < open.positional.size(); ++k) {
                if (open.positional[k].type != arguments[k]) break;
                parameters[k].name = open.positional[k].name;
            }
        }
        module_.routines.push_back(std::move(open.routine));
        open_.reset();
    }

    void read_module_symbol(std::uint16_t kind, ByteReader& record) {
        if (kind == kGlobalData || kind == kLocalData) {
            const std::size_t fields = record.position();
            Variable variable;
            variable.type = types_.type(record.u32());
            record.skip(6);  // offset, segment
            variable.name = record_name(record);
            variable.linkage_name = linkage_name(fields + kDataOffsetField);
            variable.external = kind == kGlobalData;
            module_.variables.push_back(std::move(variable));
        } else if (kind == kUserDefinedType) {
            TypedefName name;
            name.type = record.u32();
            types_.type(name.type);
            name.name = record_name(record);
            typedefs_.push_back(std::move(name));
        }
    }

    std::string linkage_name(std::size_t offset) const {
        const auto found = std::lower_bound(
            relocations_.begin(), relocations_.end(), offset,
            [](const DebugRelocation* relocation, std::size_t at) { return relocation->offset < at; });
        if (found == relocations_.end() || (*found)->offset != offset) return {};
        return std::string((*found)->symbol);
    }

    const DebugSection& section_;
    TypeRecords& types_;
    DebugModule& module_;
    std::vector<TypedefName>& typedefs_;
    std::vector<const DebugRelocation*> relocations_;
    unsigned depth_ = 0;
    std::optional<OpenRoutine> open_;
};

}  // namespace

void read_symbols(const DebugSection& section, TypeRecords& types, DebugModule& module,
                  std::vector<TypedefName>& typedefs) {
    SymbolReader(section, types, module, typedefs).read();
}

}  // namespace kavro::debuginfo::codeview
