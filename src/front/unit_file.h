#pragma once
// The Pascal unit's file: the unit goes to its temporary file as it is written,
// and takes its name when the caller puts it in place (before the object files,
// so that a unit that cannot be written leaves them as they were).
#include <memory>
#include <string>

#include "front/file_access.h"
#include "pascal/unit_source.h"

namespace kavro {

std::unique_ptr<OutputFile> write_unit_file(const std::string& name, const UnitSource& source);

}  // namespace kavro
