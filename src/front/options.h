#pragma once
// The option parser: command-line tokens and option files into the run's settings.
#include <optional>
#include <string>
#include <vector>

#include "conversion/options.h"

namespace kavro {

// Parses option tokens in order; option files (/O) are read and parsed in place
// of their token. Returns the offending token, as parsing left it, when a token
// is invalid. Exceeded capacities and nesting raise the invalid-input failure.
std::optional<std::string> parse_options(const std::vector<std::string>& tokens,
                                         Options& options);

// Whether a token is a well-formed option by its syntax alone (an /O token with a
// name and every /UU token count, whether or not the file or library opens).
bool is_well_formed_option(const std::string& token);

}  // namespace kavro
