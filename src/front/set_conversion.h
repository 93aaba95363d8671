#pragma once
// The conversion of a set of modules: the pass over their symbols, then each
// module converted with its plan, in the order given, each after its line
// `Converting "<input>" to "<output>"` and the pass's lines about it. The
// command-line run and the tests both go through here.
#include <cstddef>
#include <string>
#include <vector>

#include "conversion/options.h"
#include "conversion/text_sink.h"
#include "delphi/module_outline.h"
#include "front/conversion.h"
#include "library_set/set_plan.h"
#include "pascal/unit_source.h"

namespace kavro {

// Where the converted modules go: each module's output may be drained while it
// converts, and is handed over once it has converted.
class SetOutputs {
public:
    virtual ~SetOutputs() = default;
    virtual OutputDrain* drain_for(std::size_t module) = 0;
    virtual void converted(std::size_t module, OutputStream& output) = 0;
};

struct ConvertedSet {
    std::vector<ConvertedModule> modules;  // by module of the plan
    std::vector<ModuleOutline> outlines;
};

// The output file of each module of the plan in `folder` (none: the file name
// alone): its base name with ".obj", the later of two of one name with "-2",
// "-3", ... before it (compared without regard to ASCII case, as Windows does).
std::vector<std::string> set_output_names(const SetPlan& plan, const std::string& folder);

ConvertedSet convert_set(SetPlan& plan, const std::vector<std::string>& output_names,
                         const Options& options, TextSink& standard_output,
                         TextSink& standard_error, SetOutputs& outputs);

// The lines about the Delphi linker's limits, module by module, each named.
std::string set_linker_limit_messages(const SetPlan& plan, const ConvertedSet& set);

// What the unit for the set is written from; `object_files` as its {$L} lines
// name each module's output.
UnitSource set_unit_source(const SetPlan& plan, const ConvertedSet& set,
                           const std::string& unit_name,
                           const std::vector<std::string>& object_files);

struct InMemoryFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct SetOutcome {
    std::vector<InMemoryFile> outputs;  // each module's output, under its file name; none unless status is 0
    std::string standard_output;
    std::string standard_error;
    std::string pascal_unit;
    int status = 0;
};

// Converts `modules` (files or archives) with `libraries` to search; no banner,
// no files. Outputs are named as in a folder, without the folder.
SetOutcome convert_set_in_memory(const std::vector<InMemoryFile>& modules,
                                 const std::vector<InMemoryFile>& libraries,
                                 const std::vector<std::string>& option_tokens);

}  // namespace kavro
