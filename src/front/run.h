#pragma once
// The command-line run: banner, arguments, options, input file, the conversion,
// the output file, and the exit status.
#include <string>
#include <vector>

#include "conversion/text_sink.h"

namespace kavro {

// `arguments` are the command-line arguments after the program name.
int run_program(const std::vector<std::string>& arguments, TextSink& standard_output,
                TextSink& standard_error);

}  // namespace kavro
