/*
 * Converts a planned set of modules one after another and gathers what the whole set needs
 * afterwards. Output names are chosen first, since conversion takes each module's routine stem
 * from its output name. The conversion loop then keeps every converted module with its outline,
 * and from these the linker messages and the Pascal unit's source are built. Modules are known
 * throughout by their index in the plan, which the output names, outlines and converted modules
 * share; only the unit's source lists them in link order. The in-memory run at the end goes
 * through the same steps without writing output files.
 */
#include "front/set_conversion.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive.h"
#include "bytes/failure.h"
#include "delphi/linker_limits.h"
#include "front/messages.h"
#include "front/options.h"
#include "omf/counted_name.h"
#include "pascal/pascal_names.h"
#include "pascal/pascal_unit.h"

namespace kavro {

namespace {

std::string quoted(std::string_view text) { return quoted_in_message(text); }

// Changes only A to Z, so the result does not depend on the locale and bytes outside ASCII stay as
// they are.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Publics of one output name in two modules, told as within one module.
class PublicsAcrossModules {
public:
    void add(const SetPlan& plan, std::size_t module, const ModuleSymbols& symbols,
             TextSink& messages) {
        for (const ModuleSymbol& symbol : symbols) {
            if (symbol.kind != SymbolKind::Public) continue;
            const std::string_view input_name = symbols.input_name(symbol);
            const std::string_view output_name = symbols.output_name(symbol);
            // The emplace keeps the first module that gave an output name, and later ones are told
            // against it: with the name in modules 0, 1 and 2, the messages pair 0 with 1 and 0
            // with 2. A repeat inside the first module is passed over here.
            const auto [found, added] = first_.emplace(output_name, First{module, input_name});
            if (added || found->second.module == module) continue;
            messages.append("KAVRO: Publics " + quoted(found->second.input_name) + " in " +
                            quoted(plan.modules[found->second.module].source.display_name) +
                            " and " + quoted(input_name) + " in " +
                            quoted(plan.modules[module].source.display_name) + " both become " +
                            quoted(output_name) + ".\n");
        }
    }

private:
    // The names lie in the modules' inputs and outputs, which the run keeps.
    struct First {
        std::size_t module;
        std::string_view input_name;
    };
    std::unordered_map<std::string_view, First> first_;
};

}  // namespace

// Returns one name per module, in plan order, no two alike even when case is ignored. An empty
// folder adds no prefix, which gives bare file names.
std::vector<std::string> set_output_names(const SetPlan& plan, const std::string& folder) {
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    std::unordered_set<std::string> taken;
    std::vector<std::string> names;
    names.reserve(plan.modules.size());
    for (const SetModule& module : plan.modules) {
        const std::string& base = module.source.base_name;
        std::string name = base + ".obj";
        // Tries numbered names until one is new. Bases "a", "A" and "a" give a.obj, A-2.obj and
        // a-3.obj: the third finds both a.obj and a-2.obj taken. The lowered spelling is only
        // compared; the name returned keeps its case.
        for (unsigned number = 2; !taken.insert(lower_ascii(name)).second; ++number)
            name = base + "-" + std::to_string(number) + ".obj";
        names.push_back(prefix + name);
    }
    return names;
}

// Needs an output name, a plan entry and a planned message text at every module's index. It also
// writes into the plan, by setting the routine stems. A failure in one module leaves the loop, so
// the later modules are not converted.
ConvertedSet convert_set(SetPlan& plan, const std::vector<std::string>& output_names,
                         const Options& options, TextSink& standard_output,
                         TextSink& standard_error, SetOutputs& outputs) {
    ConvertedSet set;
    set.modules.reserve(plan.modules.size());
    set.outlines.reserve(plan.modules.size());
    PublicsAcrossModules publics;
    for (std::size_t m = 0; m < plan.modules.size(); ++m) {
        SetModule& module = plan.modules[m];
        standard_error.append(converting_line(module.source.display_name, output_names[m]));
        standard_error.append(plan.messages[m]);
        // Each module counts its own /CL, /CE and /CP hits, as a run of its own would.
        Options module_options = options;
        // Its routines for static constructors are named after its output file,
        // whose name no other module of the set has.
        const std::string& output = output_names[m];
        // Either slash ends the folder part, so "out/a.obj" leaves "a.obj", extension included.
        const std::size_t folder_end = output.find_last_of("/\\");
        std::string_view stem(output);
        if (folder_end != std::string::npos) stem.remove_prefix(folder_end + 1);
        plan.plans[m].routine_stem = stem;
        set.modules.push_back(convert_module(InputImage{module.source.data, module.source.size},
                                             module.source.display_name, module_options,
                                             standard_output, standard_error, outputs.drain_for(m),
                                             plan.plans[m]));
        ConvertedModule& converted = set.modules.back();
        outputs.converted(m, converted.output);
        // Every module's output is kept until the unit has been written: no more
        // of it than its bytes.
        converted.output.release_spare();
        // The data pointers are set after release_spare, so that they match wherever the bytes
        // then lie, and before the publics are compared, because that comparison stores views of
        // the names.
        converted.symbols.output = converted.output.data();
        // A module with a translated input has its input names read from those bytes, so the
        // symbols must point there and not at the source.
        if (converted.translated) {
            converted.translated->release_spare();
            converted.symbols.input.data = converted.translated->data();
        }
        publics.add(plan, m, converted.symbols, standard_error);
        set.outlines.push_back(outline_of(converted.output.data(), converted.output.cursor()));
    }
    return set;
}

std::string set_linker_limit_messages(const SetPlan& plan, const ConvertedSet& set) {
    std::string text;
    for (std::size_t m = 0; m < set.outlines.size(); ++m)
        text += linker_limit_messages(set.outlines[m], plan.modules[m].source.display_name);
    return text;
}

// The object files are indexed as the plan's modules are, not in link order. Cycle routines and
// imports are copied into strings, since they are first gathered as views into the modules' bytes.
UnitSource set_unit_source(const SetPlan& plan, const ConvertedSet& set,
                           const std::string& unit_name,
                           const std::vector<std::string>& object_files) {
    UnitSource source;
    source.unit_name = unit_name;
    // Maps a plan index to the module's place in the unit. A link order of 2, 0, 1 gives
    // position[2] = 0, position[0] = 1 and position[1] = 2. The order must include each module
    // that holds a cycle routine, as an index it leaves out would keep 0.
    std::vector<std::uint32_t> position(plan.modules.size());
    for (const std::uint32_t m : plan.link_order) {
        position[m] = static_cast<std::uint32_t>(source.modules.size());
        source.modules.push_back(unit_module_of(set.modules[m], set.outlines[m], object_files[m],
                                                plan.modules[m].source.display_name));
    }

    // The output names of the routines that close cycles, from their modules'
    // publics, each module's read once.
    std::unordered_map<std::uint32_t, std::unordered_map<std::string_view, std::string_view>> outputs_of;
    for (const CycleName& cycle : plan.cycle_routines) {
        auto [found, added] = outputs_of.try_emplace(cycle.module);
        const ModuleSymbols& symbols = set.modules[cycle.module].symbols;
        if (added)
            for (const ModuleSymbol& symbol : symbols)
                if (symbol.kind == SymbolKind::Public)
                    found->second.emplace(symbols.input_name(symbol), symbols.output_name(symbol));
        // The plan knows the routine by its input name, while the unit needs the name after
        // conversion. A routine without a public of that name in its module is left out.
        const auto output = found->second.find(cycle.name);
        if (output != found->second.end())
            source.cycle_routines.push_back(CycleRoutine{position[cycle.module], std::string(output->second)});
    }

    // The names DLLs give, one per output name; a name the set defines is not one.
    std::unordered_set<std::string_view> defined;
    // Filled from all modules before any external is looked at, because a later module may define
    // what an earlier one refers to.
    for (const ConvertedModule& module : set.modules)
        for (const ModuleSymbol& symbol : module.symbols)
            if (symbol.kind == SymbolKind::Public) defined.insert(module.symbols.output_name(symbol));
    std::unordered_set<std::string_view> declared;
    for (const ConvertedModule& module : set.modules)
        for (const ModuleSymbol& symbol : module.symbols) {
            const std::string_view output_name = module.symbols.output_name(symbol);
            if (symbol.kind != SymbolKind::External || defined.contains(output_name)) continue;
            const auto found = plan.import_of.find(module.symbols.input_name(symbol));
            // Imports are looked up by input name but declared once per output name. The insert
            // comes last, so an external without an import does not claim an output name that
            // another external, spelled differently in its input, may still need.
            if (found == plan.import_of.end() || !declared.insert(output_name).second) continue;
            const GivenImport& import = plan.imports[found->second];
            source.imports.push_back(DllImport{std::string(output_name), import.symbol, import.dll,
                                               import.export_name, import.ordinal,
                                               import.by_ordinal, import.data});
        }
    // Output names are unique here, so the sorted order is fixed whatever order the modules were
    // in.
    std::sort(source.imports.begin(), source.imports.end(),
              [](const DllImport& a, const DllImport& b) { return a.output_name < b.output_name; });
    return source;
}

namespace {

// Outputs kept in memory, for the tests.
class MemoryOutputs final : public SetOutputs {
public:
    explicit MemoryOutputs(std::vector<InMemoryFile>& files) : files_(files) {}
    OutputDrain* drain_for(std::size_t) override { return nullptr; }
    // The file list must already have an entry for the module. The bytes are copied, so the result
    // does not depend on the stream afterwards.
    void converted(std::size_t module, OutputStream& output) override {
        files_[module].bytes.assign(output.data(), output.data() + output.cursor());
    }

private:
    std::vector<InMemoryFile>& files_;
};

}  // namespace

// Modules and libraries come from the arguments; names given by /M or /L in the tokens are parsed
// but not opened here. The inputs hold pointers into the callers' bytes, which must stay in place
// during the run.
SetOutcome convert_set_in_memory(const std::vector<InMemoryFile>& modules,
                                 const std::vector<InMemoryFile>& libraries,
                                 const std::vector<std::string>& option_tokens) {
    SetOutcome outcome;
    TextSink out;
    TextSink err;
    const std::optional<Failure> failure = failure_of_run([&] {
        Options options;
        if (auto offending = parse_options(option_tokens, options))
            fail_with(invalid_option_message(*offending));
        SetInputs inputs;
        for (const InMemoryFile& file : modules) {
            // An archive adds its members to the set, while a plain module adds itself.
            if (archive::detect_container(file.bytes.data(), file.bytes.size()) !=
                archive::ContainerKind::module)
                add_archive(inputs, file.name, file.bytes.data(), file.bytes.size());
            else
                inputs.modules.push_back(SetSource{file.name, base_name_of(file.name),
                                                   file.bytes.data(), file.bytes.size()});
        }
        for (const InMemoryFile& file : libraries)
            inputs.libraries.push_back(LibrarySource{file.name, file.bytes.data(), file.bytes.size()});
        for (const AbsoluteSymbol& symbol : options.absolute_symbols) inputs.absolute.push_back(symbol.name);
    SetPlan plan = plan_set(inputs);
        const std::vector<std::string> names = set_output_names(plan, "");
        // Sized before the conversion, since each finished module is stored by index.
        outcome.outputs.resize(names.size());
        for (std::size_t m = 0; m < names.size(); ++m) outcome.outputs[m].name = names[m];
        MemoryOutputs outputs(outcome.outputs);
        const ConvertedSet set = convert_set(plan, names, options, out, err, outputs);
        if (!options.pascal_unit.empty())
            outcome.pascal_unit =
                pascal_unit_text(set_unit_source(plan, set, unit_name_of(options.pascal_unit), names));
        err.append(set_linker_limit_messages(plan, set));
    });
    // Outputs finished before the failure are discarded with the unit, but the messages printed so
    // far are kept and the failure's own text follows them.
    if (failure) {
        err.append(failure->message);
        outcome.status = failure_status(failure->message);
        outcome.outputs.clear();
        outcome.pascal_unit.clear();
    }
    outcome.standard_output = out.text();
    outcome.standard_error = err.text();
    return outcome;
}

}  // namespace kavro
