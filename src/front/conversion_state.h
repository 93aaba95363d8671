#pragma once
// Everything one conversion run shares between the record converters. Created
// empty when the run starts, with every table at its fixed capacity.
#include "data/comdat_offsets.h"
#include "data/last_data_record.h"
#include "data/ledata_index.h"
#include "data/segment_table.h"
#include "fixups/fixup_threads.h"
#include "front/options.h"
#include "front/text_sink.h"
#include "names/module_symbols.h"
#include "omf/output_stream.h"
#include "omf/placement_table.h"
#include "omf/record.h"
#include "records/external_table.h"
#include "records/lnames_list.h"

namespace kavro {

struct ConversionState {
    ConversionState(InputImage input_image, Options& run_options, TextSink& out, TextSink& err)
        : input(input_image),
          options(run_options),
          output(input_image.size + kOutputHeadroom),
          standard_output(out),
          standard_error(err),
          keep_symbols(!run_options.pascal_unit.empty()) {}

    InputImage input;
    Options& options;
    OutputStream output;
    TextSink& standard_output;  // Pascal declarations of printed communals only
    TextSink& standard_error;   // messages of the converters

    // Set while a retagged local record or a local COMDAT is converted: its names
    // go through the name-change tables but are never undecorated.
    bool local_record = false;

    LnamesList lnames;
    ExternalTable externals;
    SegmentTable segments;
    PlacementTable placements;
    LastDataRecord last_data;
    LedataIndex ledata_records;
    ComdatOffsets comdat;
    FixupThreads threads;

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
