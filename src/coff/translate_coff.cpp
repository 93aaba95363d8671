/*
 * Turns a COFF object into an OMF module held in memory. Input of another kind returns nothing,
 * and compiled resources and import members are refused before any planning. The plans then build
 * on each other: section layout, symbol targets, relocations, external numbers. One Translation
 * ties them to the output for the two writers.
 */
#include "coff/translate_coff.h"

#include <algorithm>

#include "coff/coff_debug_sections.h"
#include "coff/import_member.h"
#include "coff/object_kind.h"
#include "coff/refusals.h"
#include "coff/translation.h"
#include "bytes/failure.h"

namespace kavro {

namespace {

using namespace coff;

Directives directives_of(const CoffObject& object) {
    Directives directives;
    for (const Section& section : object.sections())
        if (section.name == ".drectve" && section.data != nullptr)
            directives.texts.emplace_back(reinterpret_cast<const char*>(section.data), section.size);
    return directives;
}

// A compiled resource (cvtres writes `.rsrc$01` and `.rsrc$02`, windres `.rsrc`):
// its tables are image-relative, for the resource directory of an executable.
bool is_compiled_resource(const CoffObject& object) {
    const std::vector<Section>& sections = object.sections();
    // std::all_of is true for an empty range, so without the first test an object with no sections
    // would count as a resource. One section of another name, such as .text beside .rsrc$01, makes
    // the answer false.
    return !sections.empty() && std::all_of(sections.begin(), sections.end(), [](const Section& section) {
        return section.name == ".rsrc" || section.name.substr(0, 6) == ".rsrc$";
    });
}

}  // namespace

std::optional<OutputStream> translate_coff(const std::uint8_t* data, std::size_t size,
                                           debuginfo::DebugSections* debug_sections,
                                           std::string_view module_name, std::string* notes,
                                           std::string_view routine_stem) {
    const ObjectKind kind = detect_object_kind(data, size);
    if (kind == ObjectKind::not_coff) return std::nullopt;
    const CoffObject object(data, size, kind == ObjectKind::coff_bigobj);
    if (is_compiled_resource(object)) fail_with(kCompiledResourceMessage);
    if (const std::optional<ImportMember> member = read_import_member(object))
        fail_with(import_member_message(member->dll));
    const SectionLayout layout = plan_sections(object);
    std::vector<Target> targets = symbol_targets(object, layout);
    // Starts with no COMDAT marked; the relocation plan gets it before number_externals reads it,
    // so these two steps cannot change places.
    std::vector<std::uint8_t> referenced(object.sections().size(), 0);
    const RelocationPlan relocations(object, layout, targets, referenced);
    const SymbolPlan symbols = number_externals(object, layout, std::move(targets), referenced);
    const Directives directives = directives_of(object);

    // The module is about as large as the object's code and data, with a record
    // head for every 1,024 bytes.
    std::optional<OutputStream> out(std::in_place, size + size / 16 + kOutputHeadroom);
    if (module_name.empty()) module_name = kUnnamedModule;
    // Must follow the default for module_name: with both names empty, the stem becomes
    // kUnnamedModule too.
    if (routine_stem.empty()) routine_stem = module_name;
    // Holds references to the plans and to the stream inside `out`, so these locals have to
    // outlive both writers.
    Translation translation{object, layout, symbols, relocations, directives, *out, module_name,
                            routine_stem, {}, {}};
    write_definitions(translation);
    write_data(translation);
    // Read after both writers, as every name of the module passes through translation.names. A
    // failure further up leaves `notes` and `debug_sections` untouched.
    if (notes != nullptr) *notes = translation.names.note();
    if (debug_sections != nullptr) *debug_sections = debug_sections_of(object);
    return out;
}

}  // namespace kavro
