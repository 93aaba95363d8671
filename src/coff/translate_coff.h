#pragma once
// COFF input: a COFF object for 32-bit x86 is translated into the OMF module that
// a compiler writing OMF would have written for the same code, which the
// conversion then reads as it reads any other.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "debuginfo/debug_sections.h"
#include "omf/output_stream.h"

namespace kavro {

// The name a module gets when neither its .file symbol nor its caller names it.
inline constexpr std::string_view kUnnamedModule = "module";

// The OMF module translated from `data` when it is a COFF object, or nothing when
// it is not (it is then read as OMF). A COFF object that cannot be translated
// raises a Failure: the invalid-input message, or a message that says why.
// With `debug_sections`, the object's debug sections are handed over there too;
// their bytes stay in `data`. `module_name` names the module (its THEADR) when no
// .file symbol does: the base name of the input file or archive member. With
// `notes`, the line that tells the names shortened to fit OMF (empty when none
// was) is given there, to be printed after the conversion. The routines added for
// static constructors and destructors are named after `routine_stem`, or after
// `module_name` without one.
std::optional<OutputStream> translate_coff(const std::uint8_t* data, std::size_t size,
                                           debuginfo::DebugSections* debug_sections = nullptr,
                                           std::string_view module_name = {},
                                           std::string* notes = nullptr,
                                           std::string_view routine_stem = {});

}  // namespace kavro
