#pragma once
// The option parser: command-line tokens and option files into the run's settings.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "conversion/options.h"

namespace kavro {

// Option files opened in one parse, nesting and repetition together.
inline constexpr std::size_t kOptionFilesPerRun = 4096;

// Parses option tokens in order; option files (/O) are read and parsed in place
// of their token. Returns the offending token, as parsing left it, when a token
// is invalid. Exceeded capacities, nesting deeper than kOptionFileDepthLimit and
// more than kOptionFilesPerRun option files raise the invalid-input failure.
std::optional<std::string> parse_options(const std::vector<std::string>& tokens,
                                         Options& options);

// Whether a token is a well-formed option by its syntax alone (an /O token with a
// name and every /UU token count, whether or not the file or library opens).
bool is_well_formed_option(const std::string& token);

}  // namespace kavro
