#pragma once
// The conversion of one module in memory: input bytes and options in; output
// bytes, standard output and standard error text, and the status out. The
// command-line run and the tests both go through here.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/text_sink.h"
#include "debuginfo/debug_model.h"
#include "front/options.h"
#include "conversion/module_plan.h"
#include "conversion/module_symbols.h"
#include "omf/output_stream.h"
#include "omf/record.h"
#include "pascal/unit_source.h"

namespace kavro {

struct ConvertedModule {
    OutputStream output;
    ModuleSymbols symbols;  // kept only when a Pascal unit is asked for (/P)
    // The OMF module a COFF object translated to, which the symbols' input names
    // lie in; kept only for them.
    std::optional<OutputStream> translated;
    // With /P: what the module's debug information says, where it has some that
    // could be read.
    std::optional<debuginfo::DebugModule> debug;
    // With /P: the output names of the routines the translation of a COFF object
    // added to run its static constructors and destructors; empty for none.
    std::string initializer = {};
    std::string finalizer = {};
};

// The module as the Pascal unit links it: its {$L} line names `object_file`, and
// what the unit says of it names it `display_name`.
inline UnitModule unit_module_of(const ConvertedModule& converted, const ModuleOutline& outline,
                                 std::string object_file, std::string display_name) {
    return UnitModule{std::move(object_file),
                      std::move(display_name),
                      &converted.symbols,
                      &outline,
                      converted.debug ? &*converted.debug : nullptr,
                      converted.initializer,
                      converted.finalizer};
}

// Converts the module in `input` (whose local records are retagged in place) and
// returns the output stream, whose finished bytes went to `drain` (if any) while
// it was written. `module_name` names the input in messages, as the Converting
// line does. Raises Failure on invalid input.
ConvertedModule convert_module(InputImage input, const std::string& module_name, Options& options,
                               TextSink& standard_output, TextSink& standard_error,
                               OutputDrain* drain = nullptr, const ModulePlan& plan = kNoPlan);

struct ConversionOutcome {
    std::vector<std::uint8_t> output;  // empty unless status is 0
    std::string standard_output;
    std::string standard_error;  // converter messages, then a failure's message
    std::string pascal_unit;     // the unit /P asks for, linking <unit name>.obj
    int status = 0;
};

// Parses `option_tokens`, then converts `input`, which messages name `module_name`;
// no banner, no files.
ConversionOutcome convert_in_memory(std::vector<std::uint8_t> input,
                                    const std::vector<std::string>& option_tokens,
                                    const std::string& module_name = "input.obj");

}  // namespace kavro
