#include "front/conversion.h"

#include <memory>

#include "archive/short_import.h"
#include "coff/refusals.h"
#include "coff/static_tables.h"
#include "coff/translate_coff.h"
#include "conversion/conversion_state.h"
#include "delphi/linker_limits.h"
#include "front/messages.h"
#include "front/module_debug_info.h"
#include "front/record_loop.h"
#include "bytes/failure.h"
#include "pascal/pascal_names.h"
#include "pascal/pascal_unit.h"

namespace kavro {

namespace {

// The file or member name of the input that `module_name` names: the last component
// of a path, or the member of `library(member)`, as the system splits paths.
std::string_view input_file_name_of(std::string_view module_name) {
    if (module_name.ends_with(')')) {
        const std::size_t open = module_name.rfind('(');
        if (open != std::string_view::npos)
            module_name = module_name.substr(open + 1, module_name.size() - open - 2);
    }
#if defined(_WIN32)
    const std::size_t folder_end = module_name.find_last_of("/\\:");
#else
    const std::size_t folder_end = module_name.rfind('/');
#endif
    return folder_end == std::string_view::npos ? module_name : module_name.substr(folder_end + 1);
}

// The publics the translation added for the tables of static constructors and
// destructors, under the names the conversion gave them.
void find_static_routines(ConvertedModule& converted, std::string_view module_name) {
    const std::string initializer = coff::routine_name(coff::TableKind::constructors, module_name);
    const std::string finalizer = coff::routine_name(coff::TableKind::destructors, module_name);
    for (const ModuleSymbol& symbol : converted.symbols) {
        if (symbol.kind != SymbolKind::Public) continue;
        const std::string_view name = converted.symbols.input_name(symbol);
        if (name == initializer) converted.initializer = converted.symbols.output_name(symbol);
        if (name == finalizer) converted.finalizer = converted.symbols.output_name(symbol);
    }
}

}  // namespace

ConvertedModule convert_module(InputImage input, const std::string& module_name, Options& options,
                               TextSink& standard_output, TextSink& standard_error,
                               OutputDrain* drain, const ModulePlan& plan) {
    // A COFF object is converted as the OMF module it translates to; the object
    // itself is read no more, so a mapped one gives back its pages once the unit's
    // debug information (with /P) has been read from it.
    const bool wants_debug_info = !options.pascal_unit.empty();
    debuginfo::DebugSections debug_sections;
    // A member of an import library in the short form, which is no COFF object.
    if (const std::optional<archive::Import> import = archive::read_short_import(input.data, input.size))
        fail_with(coff::import_member_message(import->dll));
    std::string translation_notes;
    std::optional<OutputStream> translated =
        translate_coff(input.data, input.size, wants_debug_info ? &debug_sections : nullptr,
                       input_file_name_of(module_name), &translation_notes, plan.routine_stem);
    std::optional<debuginfo::DebugModule> debug;
    if (!debug_sections.empty())
        debug = read_module_debug_info(debug_sections, module_name, standard_error);
    if (translated) {
        std::size_t released = 0;
        if (input.release_behind) input.release_behind(input, released, input.size);
        input = InputImage{translated->data(), translated->cursor()};
    }
    auto state = std::make_unique<ConversionState>(input, options, standard_output, standard_error,
                                                    plan);
    if (drain != nullptr) state->output.drain_into(*drain);
    state->symbols.input = input;
    run_record_loop(*state);
    standard_error.append(translation_notes);
    ConvertedModule converted{std::move(state->output), std::move(state->symbols), {},
                              std::move(debug)};
    converted.symbols.output = converted.output.data();
    // The symbols' input names lie in the translation.
    if (translated && !converted.symbols.empty()) {
        converted.translated.emplace(std::move(*translated));
        std::string_view stem = plan.routine_stem;
        if (stem.empty()) stem = input_file_name_of(module_name);
        find_static_routines(converted, stem.empty() ? kUnnamedModule : stem);
    }
    return converted;
}

ConversionOutcome convert_in_memory(std::vector<std::uint8_t> input,
                                    const std::vector<std::string>& option_tokens,
                                    const std::string& module_name) {
    ConversionOutcome outcome;
    TextSink out;
    TextSink err;
    const std::optional<Failure> failure = failure_of_run([&] {
        Options options;
        if (auto offending = parse_options(option_tokens, options))
            fail_with(invalid_option_message(*offending));
        const ConvertedModule converted =
            convert_module(InputImage{input.data(), input.size()}, module_name, options, out, err);
        const OutputStream& stream = converted.output;
        outcome.output.assign(stream.data(), stream.data() + stream.cursor());
        const ModuleOutline outline = outline_of(stream.data(), stream.cursor());
        if (!options.pascal_unit.empty()) {
            UnitSource source;
            source.unit_name = unit_name_of(options.pascal_unit);
            source.modules.push_back(unit_module_of(converted, outline, source.unit_name + ".obj",
                                                    source.unit_name + ".obj"));
            outcome.pascal_unit = pascal_unit_text(source);
        }
        err.append(linker_limit_messages(outline));
    });
    if (failure) {
        err.append(failure->message);
        outcome.status = failure_status(failure->message);
        outcome.output.clear();
        outcome.pascal_unit.clear();
    }
    outcome.standard_output = out.text();
    outcome.standard_error = err.text();
    return outcome;
}

}  // namespace kavro
