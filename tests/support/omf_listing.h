#pragma once
// A module as text, one record after the other with its fields decoded and names
// resolved (segments, groups and externals by name), for comparing whole converted
// modules with a listing kept beside their input.
#include <string>

#include "support/omf_builder.h"

namespace kavro::test {

std::string omf_listing(const Bytes& module);

}  // namespace kavro::test
