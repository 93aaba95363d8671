#pragma once
// The whole import table of an archive, both import forms: the join of what the
// archive room reads (the short form) and what the COFF room reads (the long
// form's members), as the layer above both makes it.
#include "archive/archive.h"
#include "archive/import_table.h"

namespace kavro::test {

archive::ImportTable library_imports(const archive::Archive& archive);

}  // namespace kavro::test
