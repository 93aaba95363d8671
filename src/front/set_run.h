#pragma once
// The command-line run of a set: several modules (/M, archives) and the libraries
// searched for what they need (/L), converted into a folder, every file put in
// place only once all of them have been converted and written.
#include <optional>
#include <string>

#include "conversion/options.h"
#include "conversion/text_sink.h"
#include "front/file_access.h"
#include "front/messages.h"

namespace kavro {

// `input` is the first input, already read; `output_folder` is the output
// argument, none when the command line gave none (then the run fails with the
// output-folder message).
void convert_set_files(const std::string& input_name, InputFile input,
                       const std::optional<std::string>& output_folder, const Options& options,
                       TextSink& standard_output, TextSink& standard_error);

}  // namespace kavro
