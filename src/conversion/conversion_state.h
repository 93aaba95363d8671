#pragma once
// Everything one conversion run shares between the record converters. Created
// empty when the run starts, with every table at its fixed capacity.
#include "conversion/comdat_offsets.h"
#include "conversion/external_table.h"
#include "conversion/fixup_thread_table.h"
#include "conversion/last_data_record.h"
#include "conversion/ledata_index.h"
#include "conversion/lnames_list.h"
#include "conversion/module_plan.h"
#include "conversion/module_symbols.h"
#include "conversion/name_registry.h"
#include "conversion/options.h"
#include "conversion/placement_table.h"
#include "conversion/segment_table.h"
#include "conversion/text_sink.h"
#include "omf/output_stream.h"
#include "omf/record.h"

namespace kavro {

struct ConversionState {
    ConversionState(InputImage input_image, Options& run_options, TextSink& out, TextSink& err,
                    const ModulePlan& module_plan = kNoPlan)
        : input(input_image),
          options(run_options),
          plan(module_plan),
          output(2 * input_image.size + kOutputHeadroom),
          standard_output(out),
          standard_error(err),
          names(input_image.data, input_image.size),
          keep_symbols(!run_options.pascal_unit.empty() || module_plan.keep_symbols) {}

    InputImage input;
    Options& options;
    const ModulePlan& plan;  // what the pass over a set decided for this module
    OutputStream output;
    TextSink& standard_output;  // Pascal declarations of printed communals only
    TextSink& standard_error;   // messages of the converters

    LnamesList lnames;
    ExternalTable externals;
    SegmentTable segments;
    PlacementTable placements;
    std::optional<LastDataRecord> last_data;  // none before the first data record
    LedataIndex ledata_records;
    ComdatOffsets comdat;
    // The COMDAT being read is one the plan drops: its continuation records and
    // the fixups of its data go with it.
    bool dropping_comdat = false;
    FixupThreads threads;

    // The output names of publics and externals, each with its first entry.
    NameRegistry names;
    // The publics and externals written, for the Pascal unit (/P) only.
    bool keep_symbols = false;
    ModuleSymbols symbols;

    // Type of the input record after `record`, or -1 at the end of the input.
    int next_record_type(const Record& record) const {
        return record.next() < input.size ? input.data[record.next()] : -1;
    }
};

// A record converter: reads `record` from the input image and appends its output.
using RecordConverter = void (*)(ConversionState&, const Record&);

}  // namespace kavro
