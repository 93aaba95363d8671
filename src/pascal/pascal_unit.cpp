/*
 * Writes the text of a Delphi unit that links one or more converted object modules: the interface
 * declares their variables and routines, and the implementation holds the {$L} lines, the external
 * bodies, the DLL imports and the start-up code. UnitWriter's constructor numbers the symbols and
 * works out which names the modules need and which they define; write() then puts out the sections
 * in a fixed order. The sections share one identifier space, in which the first to claim a name
 * keeps it and a later claimant becomes a comment with the reason. Earlier sections also record
 * what they declared, and later ones use this to choose bodies, assignments and calls. Names are
 * mostly held as views or numbers, so the source must outlive the writing.
 */
#include "pascal/pascal_unit.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "bytes/failure.h"
#include "delphi/linker_limits.h"
#include "pascal/name_set.h"
#include "pascal/pascal_names.h"
#include "pascal/pascal_types.h"
#include "pascal/routine_signature.h"
#include "pascal/typed_routines.h"

namespace kavro {

namespace {

// Six characters long; signature_name() cuts that count as a literal, so the two must change
// together.
constexpr std::string_view kImportPrefix = "__imp_";

// A name inside a comment: bytes that would end the comment line, or that are
// not printable ASCII, are shown as "?".
std::string shown(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

// Delphi takes a word after & as an identifier even where it is reserved. The & belongs to the
// declaration's text and not to the name, so identifiers are claimed without it.
std::string escaped(std::string_view identifier) {
    return needs_escape(identifier) ? "&" + std::string(identifier) : std::string(identifier);
}

// A Pascal string constant: quotes doubled, other bytes outside printable ASCII
// written as #n.
std::string pascal_string(std::string_view text) {
    std::string out;
    // True while a quoted run is unclosed. The bytes a, 10, b give 'a'#10'b': the run closes
    // before #10 and a new one opens for b. A text that starts with byte 10 starts with #10, with
    // no empty quotes before it.
    bool open = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            if (open) out += '\'';
            open = false;
            out += "#" + std::to_string(byte);
            continue;
        }
        if (!open) out += '\'';
        open = true;
        out += c;
        // The second quote of a doubled pair; the run stays open, so it's becomes 'it''s'.
        if (c == '\'') out += '\'';
    }
    // Closes a run still open at the end. A text without bytes becomes '', since nothing at all
    // would not be a Pascal expression; a text that ended in #n needs neither.
    if (open || out.empty()) out += open ? "'" : "''";
    return out;
}

// Upper case, without leading zeros or a prefix: callers put "$" before it in Pascal code and "0x"
// in comments. A 32-bit value takes at most 8 digits, so the buffer has room.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned{value});
    return text;
}

bool ends_with_code(std::string_view name) {
    // Must come before the substr: for a shorter name size() - 4 would wrap around to a huge
    // offset, and substr would throw.
    if (name.size() < 4) return false;
    const std::string tail = folded(name.substr(name.size() - 4));
    return tail == "code";
}

// Code by its class (CODE, FAR_CODE) or by a segment name the linker takes as code.
const SegmentOutline* code_segment(const ModuleOutline* outline, std::uint16_t segment) {
    // Segment numbers count from 1, so 0 stands for no segment and n is found at n - 1. A module
    // without an outline has no code segment here, and so none of its publics is declared as a
    // routine.
    if (outline == nullptr || segment == 0 || segment > outline->segments.size()) return nullptr;
    const SegmentOutline& outlined = outline->segments[segment - 1];
    // Either mark is enough, and both are optional: a segment with neither a class nor a name is
    // not code.
    const bool code = (outlined.class_name && ends_with_code(*outlined.class_name)) ||
                      (outlined.name && is_code_segment_name(*outlined.name));
    // The pointer leads into the outline, which must outlive its use; declare_routine() reads
    // use32 through it.
    return code ? &outlined : nullptr;
}

bool same_folded(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

// An empty list gives no parentheses. A parameter without a name is called after its position,
// counted from 1, so the second becomes Param2. One without a type is written with its name alone,
// which together with var is Pascal's untyped parameter, as in (var Param1; Param2: Integer).
std::string parameter_list(const RoutineSignature& signature) {
    if (signature.parameters.empty()) return {};
    std::string text = "(";
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        const Parameter& parameter = signature.parameters[i];
        if (i > 0) text += "; ";
        if (parameter.by_reference) text += "var ";
        text += parameter.name.empty() ? "Param" + std::to_string(i + 1) : parameter.name;
        if (!parameter.type.empty()) text += ": " + parameter.type;
    }
    return text + ")";
}

// The heading of a routine whose parameters are known.
std::string heading(std::string_view identifier, const RoutineSignature& signature) {
    // An empty result is what makes the routine a procedure. The convention is written
    // unconditionally, so the signature must have one, which is why sketch() comes here just for
    // the Typed and Sized forms. The varargs directive follows the convention.
    std::string text = signature.result.empty() ? "procedure " : "function ";
    text += escaped(identifier) + parameter_list(signature);
    if (!signature.result.empty()) text += ": " + signature.result;
    text += "; " + signature.convention + ";";
    if (signature.varargs) text += " varargs;";
    return text;
}

// What a routine's declaration would be, for a comment.
std::string sketch(std::string_view identifier, const RoutineSignature& signature) {
    // Shows as much as the signature supports: the full heading, then the convention with "(...)"
    // for the parameters, then "(...)" alone, and for something not callable just the name.
    switch (signature.form) {
        case SignatureForm::Typed:
        case SignatureForm::Sized: return heading(identifier, signature);
        case SignatureForm::ConventionOnly:
            return "procedure " + shown(identifier) + "(...); " + signature.convention + ";";
        case SignatureForm::Unknown: return "procedure " + shown(identifier) + "(...);";
        case SignatureForm::NotCallable: break;
    }
    return shown(identifier);
}

// Takes the prefix off import pointers so that the routine's own decorated name is left for
// signature_of(): __imp__foo@4 becomes _foo@4. A symbol that is not an import keeps the prefix as
// part of its name.
std::string_view signature_name(std::string_view input_name, bool import) {
    if (import && input_name.starts_with(kImportPrefix)) return input_name.substr(6);
    return input_name;
}

// The symbols of every module, numbered one after another in module order, and
// the few further names the unit takes (types, the unit's own name, the routines
// it declares for DLL data, the names DLLs give), numbered after them. A name set
// keeps these numbers, never the names.
class UnitNames {
public:
    explicit UnitNames(const UnitSource& source) : source_(source) {
        // Modules with 3, 0 and 2 symbols start at 0, 3 and 3, and symbol_count_ becomes 5. A
        // module without a symbol table counts as one with 0 symbols but still gets an entry, so
        // first_ can be indexed by module.
        std::uint32_t next = 0;
        for (const UnitModule& module : source.modules) {
            first_.push_back(next);
            next += static_cast<std::uint32_t>(module.symbols ? module.symbols->size() : 0);
        }
        symbol_count_ = next;
        // The further names: types, the unit, the kernel32 routines, the names DLLs
        // give, each module's two routines and the routines that close cycles.
        limit_ = symbol_count_ + static_cast<std::uint32_t>(signature_type_names().size() + 8 +
                                                            source.imports.size() +
                                                            2 * source.modules.size() +
                                                            source.cycle_routines.size());
    }

    // Above every number a name of the unit gets.
    std::uint32_t limit() const { return limit_; }

    // The size for tables indexed by symbol number; the further names lie at or above it and have
    // no entry there.
    std::uint32_t symbol_count() const { return symbol_count_; }
    std::uint32_t number(std::size_t module, std::size_t symbol) const {
        return first_[module] + static_cast<std::uint32_t>(symbol);
    }
    bool is_symbol(std::uint32_t number) const { return number < symbol_count_; }

    std::string_view name(std::uint32_t number) const {
        // Numbers from symbol_count_ on belong to the further names, in the order add() received
        // them.
        if (number >= symbol_count_) return extra_[number - symbol_count_];
        // Finds the last module that starts at or before the number. With starts 0, 3 and 3,
        // number 3 gives upper_bound at the end, so index 2: the empty module 1 is passed over and
        // its missing table is not touched.
        const std::size_t module =
            static_cast<std::size_t>(std::upper_bound(first_.begin(), first_.end(), number) -
                                     first_.begin()) -
            1;
        const ModuleSymbols& symbols = *source_.modules[module].symbols;
        return symbols.output_name(symbols[number - first_[module]]);
    }

    // `name` must outlive the unit's writing.
    std::uint32_t add(std::string_view name) {
        // The budget is fixed in the constructor, because name sets are built with limit() before
        // the further names arrive. With 5 symbols and a limit of 13, seven names get 5 to 11 and
        // the eighth fails. Code that adds another kind of name must raise the sum there.
        if (symbol_count_ + extra_.size() + 1 >= limit_) fail_invalid_input();
        extra_.push_back(name);
        return symbol_count_ + static_cast<std::uint32_t>(extra_.size() - 1);
    }

private:
    const UnitSource& source_;
    std::vector<std::uint32_t> first_;
    std::uint32_t symbol_count_ = 0;
    std::uint32_t limit_ = 0;
    // Views into strings the caller owns: the source's names, string literals and the type names.
    std::vector<std::string_view> extra_;
};

// Lets a NameSet turn the numbers it keeps back into names. It holds a pointer, so the UnitNames
// must stay where it is while a set uses it.
struct NameOfNumber {
    const UnitNames* names;
    std::string_view operator()(std::uint32_t number) const { return names->name(number); }
};

using Names = NameSet<NameOfNumber>;

// One identifier space for the unit: Pascal compares identifiers without regard
// to case, so a second name that folds to a taken one can only be a comment.
class Identifiers {
public:
    Identifiers(UnitNames& names, const std::string& unit_name)
        : names_(names), taken_(NameOfNumber{&names}, true, names.limit()) {
        // The reservations come first, so that a routine called byte or like the unit finds its
        // identifier taken, and not the other way round.
        for (std::string_view type : signature_type_names()) reserve(type, "type");
        reserve("Byte", "type");
        reserve(unit_name, "unit");
    }

    // Empty when the identifier of `number` (whose name is `name`) is free and now
    // taken; else why it cannot be declared.
    std::string take(std::string_view name, std::uint32_t number) {
        // A name refused here is not put in the set, so it blocks no other. Callers must pass the
        // number under which names_ gives this very name, since later comparisons read it back
        // from there.
        if (!is_identifier_text(name))
            return "not a Pascal identifier: give it one with a name-change option";
        // insert() returns the number already holding the identifier, or nothing when the new one
        // went in. The set is not changed in the first case, so the first claimant stays.
        const std::optional<std::uint32_t> holder = taken_.insert(name, number);
        if (!holder) return {};
        // Just the reserved names have a kind. Whatever is not "type" is reported as the unit's
        // name, so a third kind would need its own message.
        if (const auto kind = kinds_.find(*holder); kind != kinds_.end())
            return kind->second == "type" ? "the name of a Pascal type this unit uses"
                                          : "the name of this unit";
        const std::string_view other = names_.name(*holder);
        // The set folds case and this comparison does not, which separates a true duplicate from a
        // clash such as Open and open.
        if (other == name) return "declared above under the same name";
        return "the same Pascal identifier as " + shown(other) + " above";
    }
    // For names that are not symbols. Each call uses up one number of the UnitNames budget, even
    // when the identifier turns out to be taken.
    std::string take(std::string_view name) { return take(name, names_.add(name)); }
    void reserve(std::size_t count) { taken_.reserve(count); }

private:
    void reserve(std::string_view name, const char* kind) {
        const std::uint32_t number = names_.add(name);
        // A name reserved twice keeps its first kind; the second number gets none and is not in
        // the set.
        if (!taken_.insert(name, number)) kinds_.emplace(number, kind);
    }

    UnitNames& names_;
    Names taken_;
    std::unordered_map<std::uint32_t, std::string> kinds_;  // the reserved names
};

// How a public routine was declared, for the `external;` lines after the {$L}s.
enum Declared : std::uint8_t { kNotDeclared, kProcedure, kFunction, kInInterface };

// The references through one import pointer that stayed reads of its cell.
struct CellReads {
    // The input name from the first module that reads the cell; later modules add just their
    // positions.
    std::string_view input_name;
    std::vector<std::pair<std::size_t, std::uint32_t>> at;  // module, output offset
};

// Serves a single write(): the sections claim identifiers as they go, so a second run would find
// its own names taken and write them as comments.
class UnitWriter {
public:
    // The members are initialized in the order the class declares them, and that order matters:
    // identifiers_ and referenced_ use the limit of names_, and declared_ its symbol count.
    UnitWriter(const UnitSource& source, TextSink& out)
        : source_(source),
          out_(out),
          names_(source),
          identifiers_(names_, source.unit_name),
          referenced_(NameOfNumber{&names_}, false, names_.limit()),
          declared_(names_.symbol_count(), kNotDeclared),
          types_(names_taken_besides_types(source)) {
        several_ = source.modules.size() > 1;
        for (const DllImport& import : source.imports) {
            if (import.data) has_data_ = true;
        }
        // A name listed twice keeps its first entry. The keys are views of the names in
        // source.cycle_routines, so that list must not change while the writer lives.
        for (const CycleRoutine& routine : source.cycle_routines)
            cycle_routines_.try_emplace(routine.output_name, CycleState{routine.module, false, false, kNotDeclared, {}});
        index_symbols();
        find_cell_reads();
    }

    // The order carries data. Variables claim identifiers before routines do; declare_routines()
    // settles which bodies are due before the {$L} lines and which after; write_before_links()
    // collects the data cells, and write_externals() the initializers and finalizers, that
    // write_initialization() then uses. Moving a section can leave a later one without its input
    // or change which name wins.
    void write() {
        write_heading();
        take_kernel_routines();
        out_.append("interface\n\n");
        write_variables();
        declare_routines();
        out_.append("implementation\n\n");
        write_before_links();
        write_links();
        write_needed();
        write_imported();
        write_cell_reads();
        write_externals();
        write_initialization();
        out_.append("end.\n");
    }

private:
    // Every name the unit may declare other than a type's: no type takes one.
    static std::vector<std::string> names_taken_besides_types(const UnitSource& source) {
        // Static because it runs while the members are still being built, to give types_ its
        // argument. The three kernel32 names are listed whether or not the unit ends up declaring
        // them.
        std::vector<std::string> names{source.unit_name, "GetProcAddress", "GetModuleHandle",
                                       "LoadLibrary"};
        if (std::none_of(source.modules.begin(), source.modules.end(),
                         [](const UnitModule& module) { return module.debug; }))
            return names;  // no types
        for (const UnitModule& module : source.modules) {
            if (module.symbols == nullptr) continue;
            // Copies every symbol's name, which is why this step is skipped when no module has
            // debug information.
            for (const ModuleSymbol& symbol : *module.symbols)
                names.emplace_back(module.symbols->output_name(symbol));
            names.push_back(module.initializer);
            names.push_back(module.finalizer);
        }
        for (const DllImport& import : source.imports) names.push_back(import.output_name);
        return names;
    }

    // Each pass over a module's symbols gives back the pages of a mapped input
    // behind the names it read, so that the input is not resident again as a whole.
    template <typename Visit>
    void for_each_symbol(Visit visit) const {
        // Visits symbols in rising number order, module by module. The "first symbol of a name"
        // rules in the callers rest on this order.
        for (std::size_t m = 0; m < source_.modules.size(); ++m) {
            const ModuleSymbols* symbols = source_.modules[m].symbols;
            if (symbols == nullptr) continue;
            const InputImage& input = symbols->input;
            const bool release = input.release_behind != nullptr;
            // Starts again at 0 for each module and each pass, since every module has its own
            // input.
            std::size_t released = 0;
            for (std::size_t i = 0; i < symbols->size(); ++i) {
                const ModuleSymbol& symbol = (*symbols)[i];
                // The visit comes before the release, so the name is read before pages behind the
                // symbol's offset are given back. A symbol whose offset does not lie beyond what
                // was released triggers no call.
                visit(m, *symbols, symbol, names_.number(m, i));
                if (release && symbol.input_offset > released)
                    input.release_behind(input, released, symbol.input_offset);
            }
        }
    }

    const DllImport* import_of(std::string_view output_name) const {
        // A binary search, so source.imports must be sorted by output_name under the same < as
        // here; in another order present imports would be missed. The comparison is exact in case,
        // and the pointer leads into the source's list.
        const auto found = std::lower_bound(
            source_.imports.begin(), source_.imports.end(), output_name,
            [](const DllImport& import, std::string_view name) { return import.output_name < name; });
        if (found == source_.imports.end() || found->output_name != output_name) return nullptr;
        return &*found;
    }

    // Which names the set needs (externals, communals), and which of them it
    // defines or reaches through import pointers.
    void index_symbols() {
        // The three tables are indexed by the number of a name's first needed symbol; entries of
        // other numbers stay false. Look them up through first_of() unless the number is known to
        // be the first.
        public_.assign(names_.symbol_count(), false);
        communal_.assign(names_.symbol_count(), false);
        imported_.assign(names_.symbol_count(), false);
        std::size_t routines = 0;
        for_each_symbol([&](std::size_t m, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::uint32_t number) {
            if (symbol.kind == SymbolKind::Public) {
                // Publics outside code claim no identifier, so they do not count toward the
                // reservation below.
                if (code_segment(source_.modules[m].outline, symbol.segment)) ++routines;
                return;
            }
            const std::string_view name = symbols.output_name(symbol);
            // insert() gives the earlier number if the name is known, else this symbol is the
            // first. With foo needed by symbols 4 and 9, both visits set flags at 4.
            const std::uint32_t first = referenced_.insert(name, number).value_or(number);
            if (symbol.kind == SymbolKind::PrintedCommunal) communal_[first] = true;
            if (symbol.kind == SymbolKind::External && symbol.import) imported_[first] = true;
        });
        // A second pass, because a public in an early module may define a name that a later module
        // needs; during the first pass that name would not be in the set yet. Publics nobody needs
        // are not found and leave no trace.
        for_each_symbol([&](std::size_t, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::uint32_t) {
            if (symbol.kind != SymbolKind::Public) return;
            if (const auto first = referenced_.find(symbols.output_name(symbol)))
                public_[*first] = true;
        });
        // An estimate and not a bound. With 12800 symbols, 500 code publics and 20 imports it is
        // 500 + 200 + 20 + 64 = 784.
        identifiers_.reserve(routines + names_.symbol_count() / 64 + source_.imports.size() + 64);
    }

    // What the set says of a needed name, by the number of its first symbol.
    std::uint32_t first_of(std::string_view name, std::uint32_t number) const {
        // A name outside the set falls back to the symbol's own number, so the result is a valid
        // index in either case.
        return referenced_.find(name).value_or(number);
    }

    // The externals whose references were not all rewritten; the k-th external
    // symbol of a module is its external k.
    void find_cell_reads() {
        for (std::size_t m = 0; m < source_.modules.size(); ++m) {
            const ModuleSymbols* symbols = source_.modules[m].symbols;
            if (symbols == nullptr || symbols->unrewritten.empty()) continue;
            // A copy, since the source is const and the merge below needs the references ordered
            // by external. The stable sort keeps the references to one external in the order the
            // module lists them.
            std::vector<UnrewrittenReference> references = symbols->unrewritten;
            std::stable_sort(references.begin(), references.end(),
                             [](const UnrewrittenReference& a, const UnrewrittenReference& b) {
                                 return a.external_index < b.external_index;
                             });
            // Symbols and sorted references are walked side by side, each once. With references to
            // externals 1, 3 and 3, the first non-public symbol takes one, the second none and the
            // third two.
            auto next = references.begin();
            std::uint32_t external = 0;
            for (const ModuleSymbol& symbol : *symbols) {
                if (symbol.kind == SymbolKind::Public) continue;
                // Counted before the comparison, because external indices start at 1. Communals
                // count as well as externals; skipping them would assign references to the wrong
                // name.
                ++external;
                while (next != references.end() && next->external_index < external) ++next;
                for (; next != references.end() && next->external_index == external; ++next) {
                    const std::string_view name = symbols->output_name(symbol);
                    // Grouped by output name across modules, so one import read in three modules
                    // is one entry.
                    auto [entry, added] = cell_reads_.try_emplace(name);
                    if (added) {
                        // The map has no dependable order, so the order of first appearance is
                        // kept apart for the output.
                        cell_read_order_.push_back(name);
                        entry->second.input_name = symbols->input_name(symbol);
                    }
                    // Modules are visited in order, so positions of one module lie next to each
                    // other; write_cell_reads() relies on that when it names the module after a
                    // run of positions.
                    entry->second.at.emplace_back(m, next->position);
                }
            }
        }
    }

    // True as soon as one reference stayed a cell read, and for DLL data too. Callers that mean
    // routines test import.data as well.
    bool read_from_cell(std::string_view name) const { return cell_reads_.contains(name); }

    void write_heading() {
        out_.append("unit " + source_.unit_name + ";\n\n");
        if (source_.modules.size() == 1) {
            out_.append("// The routines and variables of " +
                        shown(source_.modules[0].object_file) +
                        ", converted by KAVRO. A declaration\n"
                        "// written as a comment needs what the module's names do not say.\n\n");
        } else {
            out_.append("// The routines and variables of the " +
                        std::to_string(source_.modules.size()) +
                        " modules linked below, converted by KAVRO. A\n"
                        "// declaration written as a comment needs what the modules' names do "
                        "not say.\n\n");
        }
    }

    // A name for a comment line: the input name, and in a set the module too.
    std::string where(std::string_view input_name, std::size_t module) const {
        if (!several_) return shown(input_name);
        return shown(input_name) + " (" + shown(source_.modules[module].display_name) + ")";
    }

    // DLL data is fetched with GetProcAddress; the kernel32 routines for it are
    // declared by the unit itself, since Delphi's Windows unit is not everywhere.
    void take_kernel_routines() {
        if (!has_data_) return;
        // GetModuleHandle finds just a DLL that is already loaded, which holds when an external
        // declaration of this unit names it; otherwise LoadLibrary must load it. If a.dll gives a
        // routine and data and b.dll data alone, both functions are needed.
        bool module_handle = false;
        bool load_library = false;
        for (const DllImport& import : source_.imports) {
            if (!import.data) continue;
            (routine_dll(import.dll) ? module_handle : load_library) = true;
        }
        kernel_get_proc_ = true;
        kernel_module_handle_ = module_handle;
        kernel_load_library_ = load_library;
        // When the modules themselves import GetProcAddress as a routine, that import's
        // declaration serves the initialization, and the unit adds none of its own; two would
        // share an identifier.
        for (const DllImport& import : source_.imports)
            if (same_folded(import.output_name, "GetProcAddress") && !import.data) own_get_proc_ = false;
        // The names are taken before any other, so that the calls in initialization
        // reach these routines.
        if (kernel_get_proc_ && own_get_proc_) identifiers_.take("GetProcAddress");
        if (kernel_module_handle_) identifiers_.take("GetModuleHandle");
        if (kernel_load_library_) identifiers_.take("LoadLibrary");
    }

    // Whether the unit declares a routine of `dll` (so that the DLL is loaded).
    bool routine_dll(std::string_view dll) const {
        // Data and cell-read routines get no external declaration, so they do not cause the DLL to
        // load. DLL names are compared without regard to case. write_initialization() asks the
        // same question, so it calls the function that was declared for it.
        for (const DllImport& import : source_.imports)
            if (!import.data && !read_from_cell(import.output_name) && same_folded(import.dll, dll))
                return true;
        return false;
    }

    // Communals of one name in several modules are one variable, of the largest
    // size; a communal that a public of the set defines is no variable at all.
    void write_variables() {
        // Numbers the first communal of each name. That can differ from the number in referenced_,
        // where an external of the same name may come earlier, hence the detour through first_of()
        // for public_ below.
        Names first(NameOfNumber{&names_}, false, names_.limit());
        // Holds an entry just for names that recur, with the largest size after the first. The
        // first symbol's own size joins in the second pass: sizes 16, 64 and 32 leave 64 here, and
        // max(16, 64) gives array[1..$40].
        std::unordered_map<std::uint32_t, std::uint32_t> largest;
        for_each_symbol([&](std::size_t, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::uint32_t number) {
            if (symbol.kind != SymbolKind::PrintedCommunal) return;
            if (const auto earlier = first.insert(symbols.output_name(symbol), number)) {
                std::uint32_t& size = largest.try_emplace(*earlier, 0).first->second;
                size = std::max(size, symbol.size);
            }
        });
        std::string lines;
        for_each_symbol([&](std::size_t m, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::uint32_t number) {
            if (symbol.kind != SymbolKind::PrintedCommunal) return;
            const std::string_view name = symbols.output_name(symbol);
            // The variable is written at its first communal, so later ones return here, as does
            // one that a public defines; neither claims an identifier.
            if (first.find(name) != number || public_[first_of(name, number)]) return;
            std::uint32_t size = symbol.size;
            if (const auto more = largest.find(number); more != largest.end())
                size = std::max(size, more->second);
            const std::string line = " : array[1..$" + hex(size) + "] of Byte;";
            // Claimed before the size is looked at, so a communal of 0 bytes keeps its identifier
            // from later names although it is just a comment.
            std::string why = identifiers_.take(name, number);
            if (why.empty() && size == 0) why = "a communal of 0 bytes, which no Pascal array declares";
            if (why.empty()) {
                lines += "var " + escaped(name) + line + "\n";
            } else {
                lines += "// var " + shown(name) + line + " -- " +
                         where(symbols.input_name(symbol), m) + ": " + why + "\n";
            }
            flush_when_long(lines);
        });
        if (!lines.empty()) out_.append(lines + "\n");
    }

    void flush_when_long(std::string& lines) {
        // Passes text on in pieces of about 16 KiB rather than building a long section as one
        // string. Shorter text stays in place, so each caller still appends what remains at its
        // end.
        if (lines.size() < 16384) return;
        out_.append(lines);
        lines.clear();
    }

    bool is_module_routine(std::size_t m, std::string_view name) const {
        // An empty name means the module has no such routine. The ones that match are left out of
        // the interface, where they would claim the identifier that write_externals() needs to
        // declare them for the initialization and finalization sections.
        const UnitModule& module = source_.modules[m];
        return (!module.initializer.empty() && name == module.initializer) ||
               (!module.finalizer.empty() && name == module.finalizer);
    }

    // The interface's declaration of every public routine, from what the module's
    // debug information or else its decorated name says; a routine that cannot be
    // declared is a comment, and still keeps its identifier from a later name. The
    // types the declarations use come first.
    void declare_routines() {
        const bool typed = std::any_of(source_.modules.begin(), source_.modules.end(),
                                       [](const UnitModule& module) { return module.debug; });
        // With debug information the lines are held back to the end, because each declaration can
        // add types that must be printed above it. Without it no types arise, so the lines can go
        // out as they grow.
        std::string lines;
        for_each_symbol([&](std::size_t m, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::uint32_t number) {
            if (symbol.kind != SymbolKind::Public) return;
            const SegmentOutline* segment = code_segment(source_.modules[m].outline, symbol.segment);
            if (segment == nullptr) return;
            const std::string_view name = symbols.output_name(symbol);
            if (is_module_routine(m, name)) return;
            lines += declare_routine(m, symbols.input_name(symbol), name, number, *segment);
            if (!typed) flush_when_long(lines);
        });
        // Built before types_.text() is read, since describing variables can declare further
        // types. The output order is then types, routines, variables.
        std::string variables;
        for (const UnitModule& module : source_.modules)
            if (module.debug != nullptr) variables += variable_lines(types_, *module.debug);
        out_.append(types_.text());
        if (!lines.empty()) out_.append(lines + "\n");
        if (!variables.empty())
            out_.append(std::string(several_ ? "// The modules' variables" : "// The module's variables") +
                        ", which Delphi cannot declare external:\n" + variables + "\n");
    }

    std::string declare_routine(std::size_t m, std::string_view input_name, std::string_view name,
                                std::uint32_t number, const SegmentOutline& segment) {
        const debuginfo::DebugModule* debug = source_.modules[m].debug;
        // Looked up by the input name, the one the module's debug information belongs to; the
        // output name may have been changed. Without a match the signature comes from the
        // decorated name alone.
        const debuginfo::Routine* routine = debug ? routine_named(*debug, input_name) : nullptr;
        RoutineSignature signature = routine ? typed_signature(types_, *debug, *routine, input_name, name)
                                             : signature_of(input_name);
        // Overrides whatever the name or debug information said, so that such a routine cannot
        // become a declaration.
        if (!segment.use32) {
            signature.form = SignatureForm::NotCallable;
            signature.note = "16-bit code, which Delphi cannot call";
        }
        const bool declarable =
            signature.form == SignatureForm::Typed || signature.form == SignatureForm::Sized;
        const std::string taken = identifiers_.take(name, number);
        // Must precede the return below, so that a cycle routine is recorded whether or not it can
        // be declared.
        if (!cycle_routines_.empty()) note_cycle_routine(m, name, taken.empty(), signature);
        if (declarable && taken.empty()) {
            // A varargs routine must be external where it is declared.
            std::string line = heading(name, signature);
            if (signature.varargs) line += " external;";
            if (!signature.note.empty()) line += " // " + where(input_name, m) + ": " + signature.note;
            // Tells write_externals() which body to write. A varargs routine is already external
            // in the interface, so its own state keeps it from getting a second body.
            declared_[number] = signature.varargs
                                    ? kInInterface
                                    : (signature.result.empty() ? kProcedure : kFunction);
            // write_before_links() reads this state to choose between a short body, a full heading
            // and nothing.
            if (auto cycle = cycle_routines_.find(name); cycle != cycle_routines_.end())
                cycle->second.declared = declared_[number];
            return line + "\n";
        }
        // A clash of identifiers is reported in preference to the signature's note, as no better
        // signature would make the routine declarable.
        const std::string why = taken.empty() ? signature.note : taken;
        return "// " + sketch(name, signature) + " -- " + where(input_name, m) + ": " + why + "\n";
    }

    // The routines that close a cycle between modules, found among the publics.
    struct CycleState {
        // Publics of the same name in other modules do not count as the cycle's routine.
        std::size_t module = 0;
        bool found = false;
        bool identifier = false;  // its identifier is its own
        Declared declared = kNotDeclared;
        // Stays empty for a routine that is not callable or was not found; the declaration then
        // carries no convention.
        std::string convention;
    };

    void note_cycle_routine(std::size_t m, std::string_view name, bool identifier,
                            const RoutineSignature& signature) {
        const auto cycle = cycle_routines_.find(name);
        // The first match in the right module counts. Publics outside code and the modules'
        // initializers and finalizers do not get here, so a cycle routine among them stays not
        // found.
        if (cycle == cycle_routines_.end() || cycle->second.module != m || cycle->second.found)
            return;
        cycle->second.found = true;
        cycle->second.identifier = identifier;
        if (signature.form != SignatureForm::NotCallable) cycle->second.convention = signature.convention;
    }

    // Before the first {$L}: the kernel32 routines DLL data needs, the routines that
    // close cycles, the routines DLLs give and the cells of DLL data.
    void write_before_links() {
        std::string lines;
        if (kernel_get_proc_ && own_get_proc_)
            lines += "function GetProcAddress(Module: Pointer; ProcName: PAnsiChar): Pointer; "
                     "stdcall; external 'kernel32.dll' name 'GetProcAddress';\n";
        if (kernel_module_handle_)
            lines += "function GetModuleHandle(ModuleName: PAnsiChar): Pointer; stdcall; "
                     "external 'kernel32.dll' name 'GetModuleHandleA';\n";
        if (kernel_load_library_)
            lines += "function LoadLibrary(LibraryName: PAnsiChar): Pointer; stdcall; "
                     "external 'kernel32.dll' name 'LoadLibraryA';\n";
        if (!lines.empty()) out_.append(lines + "\n");
        lines.clear();

        for (const CycleRoutine& routine : source_.cycle_routines) {
            const CycleState& state = cycle_routines_.at(routine.output_name);
            const std::string_view name = routine.output_name;
            if (state.declared == kInInterface) continue;  // external where it is declared
            // The interface already states parameters and result, and Pascal lets the
            // implementation leave them out, so the name is enough.
            if (state.declared == kProcedure || state.declared == kFunction) {
                lines += std::string(state.declared == kFunction ? "function " : "procedure ") +
                         escaped(name) + "; external;\n";
                continue;
            }
            std::string why;
            // Three cases remain. A routine not found has claimed nothing yet, so it does so here;
            // one found with its identifier taken becomes a comment; one found with its own
            // identifier, but without a declarable signature, gets a bare procedure heading.
            if (!state.found) why = identifiers_.take(name);
            else if (!state.identifier) why = "its identifier is taken above";
            std::string line = "procedure " + escaped(name) + ";";
            if (!state.convention.empty()) line += " " + state.convention + ";";
            line += " external;";
            if (why.empty()) lines += line + "\n";
            else lines += "// " + shown(line) + " -- " + why + "\n";
        }
        if (!lines.empty()) out_.append(lines + "\n");
        lines.clear();

        std::string cells;
        for (const DllImport& import : source_.imports) {
            if (!import.data && read_from_cell(import.output_name)) continue;  // advised below
            // The import that stands in for the unit's own GetProcAddress. It needs parameters and
            // a result, because the initialization section calls it; the bare heading used for
            // other imports would not compile there.
            const bool kernel_get_proc = kernel_get_proc_ && !own_get_proc_ && !import.data &&
                                         same_folded(import.output_name, "GetProcAddress");
            // Claimed after the variables and routines of the modules, so on a clash theirs stays
            // and the import becomes a comment.
            const std::string why = identifiers_.take(import.output_name);
            std::string line;
            if (import.data) {
                // The cell itself, which the modules read as an import pointer. It holds nothing
                // useful until the initialization section assigns the address.
                line = "var " + escaped(import.output_name) + " : Pointer;";
            } else if (kernel_get_proc) {
                line = "function " + escaped(import.output_name) +
                       "(Module: Pointer; ProcName: PAnsiChar): Pointer; stdcall; external " +
                       pascal_string(import.dll) + export_part(import) + ";";
            } else {
                line = "procedure " + escaped(import.output_name) + ";";
                // The prefix is cut first, so that the decoration shows: __imp__foo@4 is judged as
                // _foo@4. No parameters are stated, whatever the name tells.
                if (signature_of(signature_name(import.input_name, true)).convention == "stdcall")
                    line += " stdcall;";
                line += " external " + pascal_string(import.dll) + export_part(import) + ";";
            }
            if (!why.empty()) {
                line = "// " + shown(line) + " -- " + shown(import.input_name) + ": " + why;
            } else if (import.data) {
                // Just cells that were declared are kept, so the initialization section assigns to
                // no variable that exists merely as a comment.
                data_cells_.push_back(&import);
            }
            (import.data ? cells : lines) += line + "\n";
            flush_when_long(lines);
        }
        if (!lines.empty()) out_.append(lines + "\n");
        if (!cells.empty()) out_.append(cells + "\n");
    }

    static std::string export_part(const DllImport& import) {
        // The exported name is always spelled out when there is no ordinal, because the identifier
        // in the unit may differ from it. An ordinal of 12 gives "index 12".
        if (import.by_ordinal) return " index " + std::to_string(import.ordinal);
        return " name " + pascal_string(import.export_name);
    }

    void write_links() {
        std::string lines;
        // One directive per module, in the source's order, which is also the order in which
        // write_initialization() calls the initializers. A path with a space needs quotes, or the
        // directive would end at the space.
        for (const UnitModule& module : source_.modules) {
            const bool quoted = module.object_file.find(' ') != std::string::npos;
            lines += quoted ? "{$L '" + module.object_file + "'}\n" : "{$L " + module.object_file + "}\n";
        }
        out_.append(lines + "\n");
    }

    std::string needed_line(std::size_t m, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::string_view suffix) const {
        const std::string_view input_name = symbols.input_name(symbol);
        // Judged by the decorated name alone; the modules' debug information is not asked, unlike
        // in declare_routine().
        const RoutineSignature signature = signature_of(signature_name(input_name, symbol.import));
        std::string text = "//   " + sketch(symbols.output_name(symbol), signature);
        // The suffix completes a declaration, so it is left off where sketch() gave just a name.
        if (signature.form != SignatureForm::NotCallable) text += suffix;
        const std::string why = signature.form == SignatureForm::Typed ? "" : signature.note;
        if (why.empty()) return text + " -- " + where(input_name, m) + "\n";
        return text + " -- " + where(input_name, m) + ": " + why + "\n";
    }

    // What nothing in the set gives, as comments to complete.
    void write_needed() {
        std::string lines;
        for_each_symbol([&](std::size_t m, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::uint32_t number) {
            if (symbol.kind != SymbolKind::External || symbol.import) return;
            const std::string_view name = symbols.output_name(symbol);
            // Listed at its first symbol, unless that is a communal or an import.
            const std::uint32_t first = first_of(name, number);
            // Each name has its place elsewhere if a test here holds: a public is linked, a
            // communal is a variable of the unit, an import pointer belongs to write_imported(),
            // and a known DLL import to write_before_links().
            if (first != number || public_[first] || communal_[first] || imported_[first] ||
                import_of(name) != nullptr)
                return;
            if (lines.empty())
                lines = several_ ? "// The modules call these, which this unit must declare:\n"
                                 : "// The module calls these, which this unit must declare:\n";
            lines += needed_line(m, symbols, symbol, "");
            flush_when_long(lines);
        });
        if (!lines.empty()) out_.append(lines + "\n");
    }

    // Routines reached through import pointers that no library named a DLL for.
    void write_imported() {
        // A set of its own, because the first number in referenced_ may belong to a symbol that is
        // not an import pointer, and such a name would then not be listed at all.
        Names listed(NameOfNumber{&names_}, false, names_.limit());
        std::string lines;
        for_each_symbol([&](std::size_t m, const ModuleSymbols& symbols, const ModuleSymbol& symbol,
                            std::uint32_t number) {
            if (symbol.kind != SymbolKind::External || !symbol.import) return;
            const std::string_view name = symbols.output_name(symbol);
            // The insert stands last, so just names that will be listed enter the set. It returns
            // an optional, so an earlier holder with number 0 still counts as present.
            if (import_of(name) != nullptr || read_from_cell(name) || listed.insert(name, number))
                return;
            if (lines.empty())
                lines = std::string(several_ ? "// The modules call" : "// The module calls") +
                        " these in DLLs, which this unit must declare with the DLL\n"
                        "// that exports them:\n";
            lines += needed_line(m, symbols, symbol, " external '<dll>';");
            flush_when_long(lines);
        });
        if (!lines.empty()) out_.append(lines + "\n");
    }

    // Imports whose address the code reads from a cell: an `external` declaration
    // would hand it the routine's first bytes instead.
    void write_cell_reads() {
        // Also true for an empty list, so nothing is written when no cell reads exist. DLL data
        // does not need the advice: its cell is a variable of this unit.
        if (std::all_of(cell_read_order_.begin(), cell_read_order_.end(), [&](std::string_view name) {
                const DllImport* import = import_of(name);
                return import != nullptr && import->data;
            }))
            return;
        std::string lines =
            std::string(several_ ? "// The modules read" : "// The module reads") +
            " the address of these imports from a cell, which an external\n"
            "// declaration cannot serve: declared `external '<dll>'`, the code would take the\n"
            "// routine's first bytes for its address. Compile the C code without\n"
            "// __declspec(dllimport) for them; or, where every reference to one reads the\n"
            "// cell, give it a Pascal variable that holds the address, as written out here.\n";
        for (const std::string_view name : cell_read_order_) {
            const CellReads& reads = cell_reads_.at(name);
            const DllImport* import = import_of(name);
            if (import != nullptr && import->data) continue;  // its cell is declared
            lines += "//   " + shown(name) + " -- " + shown(reads.input_name) + ": read from the cell at ";
            // In a set the module follows the last of its positions. Reads at 0x10 and 0x24 in A
            // and 0x8 in B give "0x10, 0x24 of A, 0x8 of B".
            for (std::size_t i = 0; i < reads.at.size(); ++i) {
                if (i > 0) lines += ", ";
                lines += "0x" + hex(reads.at[i].second);
                if (several_ && (i + 1 == reads.at.size() || reads.at[i + 1].first != reads.at[i].first))
                    lines += " of " + shown(source_.modules[reads.at[i].first].display_name);
            }
            // Without a known import the DLL stays a placeholder to fill in, and the output name
            // is taken as the exported one.
            const std::string dll = import ? pascal_string(import->dll) : "'<dll>'";
            // GetProcAddress accepts an ordinal in place of the name's address, hence the cast of
            // the number to PAnsiChar.
            const std::string export_name = import ? (import->by_ordinal
                                                          ? "PAnsiChar(" + std::to_string(import->ordinal) + ")"
                                                          : pascal_string(import->export_name))
                                                   : pascal_string(name);
            lines += "\n//     var " + shown(name) + " : Pointer;\n";
            lines += "//     initialization " + shown(name) + " := GetProcAddress(GetModuleHandle(" +
                     shown(dll) + "), " + shown(export_name) + ");\n";
        }
        out_.append(lines + "\n");
    }

    // After the {$L}s: the body of every routine the interface declared.
    void write_externals() {
        std::string lines;
        // Goes by number, so the bodies follow module and symbol order. Further names lie above
        // symbol_count() and have no entry in declared_.
        for (std::uint32_t number = 0; number < names_.symbol_count(); ++number) {
            const Declared declared = declared_[number];
            if (declared != kProcedure && declared != kFunction) continue;
            // Looked up again from the number, so declared_ needs to hold no names.
            const std::string_view name = names_.name(number);
            if (auto cycle = cycle_routines_.find(name);
                cycle != cycle_routines_.end() && cycle->second.declared == declared)
                continue;  // declared before the {$L}s
            lines += std::string(declared == kFunction ? "function " : "procedure ") +
                     escaped(name) + "; external;\n";
            flush_when_long(lines);
        }
        for (const UnitModule& module : source_.modules) {
            for (const std::string* routine : {&module.initializer, &module.finalizer}) {
                if (routine->empty()) continue;
                // Claimed this late, after all publics and imports. A name two modules share is
                // declared for the first alone, and the other becomes a comment.
                const std::string why = identifiers_.take(*routine);
                const std::string line = "procedure " + escaped(*routine) + "; cdecl; external;";
                if (why.empty()) {
                    lines += line + "\n";
                    // Kept by the string's address and not its text, so that of two modules with
                    // equal names just the one whose line was declared is called.
                    callable_.insert(routine);
                } else {
                    lines += "// " + shown(line) + " -- " + why + "\n";
                }
            }
        }
        if (!lines.empty()) out_.append(lines + "\n");
    }

    // DLL data first, then each module's static constructors in {$L} order; the
    // destructors in the reverse order.
    void write_initialization() {
        std::string lines;
        // The data cells are filled before any initializer runs, because constructor code may
        // already read through them.
        for (const DllImport* import : data_cells_) {
            const std::string module = routine_dll(import->dll)
                                           ? "GetModuleHandle(" + pascal_string(import->dll) + ")"
                                           : "LoadLibrary(" + pascal_string(import->dll) + ")";
            // An ordinal travels in place of the name pointer, as GetProcAddress allows; the same
            // form appears in the advice of write_cell_reads().
            const std::string procedure = import->by_ordinal
                                              ? "PAnsiChar(" + std::to_string(import->ordinal) + ")"
                                              : pascal_string(import->export_name);
            lines += "  " + escaped(import->output_name) + " := GetProcAddress(" + module + ", " +
                     procedure + ");\n";
        }
        for (const UnitModule& module : source_.modules)
            if (callable_.contains(&module.initializer)) lines += "  " + escaped(module.initializer) + ";\n";
        std::string final_lines;
        // Walks the modules backwards, so that what was set up last is taken down first:
        // initializers A, B and finalizers B, A.
        for (auto module = source_.modules.rbegin(); module != source_.modules.rend(); ++module)
            if (callable_.contains(&module->finalizer))
                final_lines += "  " + escaped(module->finalizer) + ";\n";
        if (lines.empty() && final_lines.empty()) return;
        // Written even when there is nothing to initialize, because Pascal accepts a finalization
        // section just after an initialization one. A unit with neither gets no section and ends
        // with "end.".
        out_.append("initialization\n" + lines);
        if (!final_lines.empty()) out_.append("finalization\n" + final_lines);
    }

    const UnitSource& source_;
    TextSink& out_;
    // Must stay declared before identifiers_, referenced_ and declared_, whose initializers use
    // it, and outlive the sets that point to it.
    UnitNames names_;
    Identifiers identifiers_;
    // The names of externals and printed communals, each under the number of its
    // first symbol, with what the set says of that name: the set is sized by what
    // the modules need, not by what they define.
    Names referenced_;
    std::vector<bool> public_;    // a public of the set has the name
    std::vector<bool> communal_;  // a printed communal has it
    std::vector<bool> imported_;  // an import pointer's external has it
    // By symbol number; set for publics whose declaration went into the interface, and
    // kNotDeclared for all other symbols.
    std::vector<Declared> declared_;
    PascalTypes types_;
    bool several_ = false;
    bool has_data_ = false;
    bool kernel_get_proc_ = false;
    // False when a DLL import supplies GetProcAddress. It has a meaning just together with
    // kernel_get_proc_, which says that the routine is needed at all.
    bool own_get_proc_ = true;
    bool kernel_module_handle_ = false;
    bool kernel_load_library_ = false;
    std::unordered_map<std::string_view, CycleState> cycle_routines_;
    std::unordered_map<std::string_view, CellReads> cell_reads_;
    std::vector<std::string_view> cell_read_order_;
    // Pointers into source_.imports, in that list's order, which becomes the order of the
    // assignments.
    std::vector<const DllImport*> data_cells_;
    std::unordered_set<const std::string*> callable_;  // initializers and finalizers declared
};

}  // namespace

void write_pascal_unit(const UnitSource& source, TextSink& unit) {
    UnitWriter writer(source, unit);
    writer.write();
}

// Collects the whole unit in memory; write_pascal_unit() with a sink of the caller's choice does
// the same work without returning a string.
std::string pascal_unit_text(const UnitSource& source) {
    TextSink unit;
    write_pascal_unit(source, unit);
    return unit.text();
}

std::string object_file_for_unit(const std::string& output_name, const std::string& unit_path) {
#if defined(_WIN32)
    // The colon counts too, so that in C:a.obj the file name starts after the drive.
    const char* const separators = "/\\:";
#else
    const char* const separators = "/";
#endif
    const std::size_t object_end = output_name.find_last_of(separators);
    const std::size_t unit_end = unit_path.find_last_of(separators);
    const std::string object_folder =
        object_end == std::string::npos ? "" : output_name.substr(0, object_end);
    const std::string unit_folder =
        unit_end == std::string::npos ? "" : unit_path.substr(0, unit_end);
    // The folders are compared as text, not resolved. out/a.obj for the unit out/u.pas becomes
    // a.obj, while ./a.obj for u.pas keeps its path, as "." and "" differ. When they differ the
    // path is returned as it was given.
    if (object_folder != unit_folder) return output_name;
    return object_end == std::string::npos ? output_name : output_name.substr(object_end + 1);
}

}  // namespace kavro
