#include "coff/relocation_plan.h"

#include <algorithm>
#include <numeric>

#include "coff/coff_format.h"
#include "coff/refusals.h"
#include "bytes/failure.h"

namespace kavro::coff {

namespace {

SectionRelocation read_relocation(const CoffObject& object, const Section& section, std::uint32_t k) {
    const Relocation relocation = object.relocation(section, k);
    // Addresses count from the section's own address, which objects leave at 0.
    return SectionRelocation{relocation.address - section.virtual_address, relocation.symbol,
                             relocation.type == kRelocationRel32};
}

// Checks relocation k and gives its offset in the section.
std::uint32_t checked_offset(const CoffObject& object, const Section& section, std::uint32_t k,
                             const std::vector<Target>& targets, std::vector<std::uint8_t>& referenced) {
    const Relocation relocation = object.relocation(section, k);
    const std::uint32_t offset = relocation.address - section.virtual_address;
    if (relocation.address < section.virtual_address || offset >= section.size) fail_invalid_input();
    if (!object.is_symbol(relocation.symbol)) fail_invalid_input();
    // A well-formed relocation of a type that OMF cannot state is a limit of the
    // Delphi linker, which the user is told plainly.
    if (relocation.type != kRelocationDir32 && relocation.type != kRelocationRel32)
        fail_with(relocation_message(section.name, relocation.type, offset,
                                     (section.characteristics & kSectionCode) != 0));
    if (section.size - offset < 4) fail_invalid_input();
    const Target& target = targets[relocation.symbol];
    if (target.kind == Target::Kind::none) fail_invalid_input();
    // A constant has no place the distance of a self-relative reference could count from.
    if (target.kind == Target::Kind::absolute && relocation.type == kRelocationRel32)
        fail_invalid_input();
    if (target.kind == Target::Kind::comdat) referenced[target.index] = 1;
    return offset;
}

}  // namespace

RelocationPlan::RelocationPlan(const CoffObject& object, const SectionLayout& layout,
                               const std::vector<Target>& targets,
                               std::vector<std::uint8_t>& referenced)
    : object_(object), order_(object.sections().size()) {
    const std::vector<Section>& sections = object.sections();
    for (std::uint32_t s = 0; s < sections.size(); ++s) {
        const Section& section = sections[s];
        if (layout.sections[s].role == SectionRole::dropped || section.relocation_count == 0) continue;
        if (section.data == nullptr) fail_invalid_input();  // nothing to relocate
        bool in_order = true;
        // Offsets 0 and 4 count as in order, 0 and 2 do not: an overlap also clears in_order, so a
        // section that keeps the flag needs no separate overlap check.
        std::uint32_t previous_end = 0;
        for (std::uint32_t k = 0; k < section.relocation_count; ++k) {
            const std::uint32_t offset = checked_offset(object, section, k, targets, referenced);
            if (offset < previous_end) in_order = false;
            previous_end = offset + 4;
        }
        if (in_order) continue;
        std::vector<std::uint32_t>& order = order_[s];
        order.resize(section.relocation_count);
        std::iota(order.begin(), order.end(), 0);
        // Offsets 8, 0, 4 give the order 1, 2, 0. Once sorted, any overlap shows up between
        // neighbours, so comparing adjacent pairs is enough.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return read_relocation(object, section, a).offset < read_relocation(object, section, b).offset;
        });
        // Two relocations that share a byte cannot both be applied.
        for (std::uint32_t k = 1; k < order.size(); ++k)
            if (read_relocation(object, section, order[k]).offset <
                read_relocation(object, section, order[k - 1]).offset + 4)
                fail_invalid_input();
    }
}

// Expects k below count(section) and a section that the constructor did not skip, since nothing is
// checked again here.
SectionRelocation RelocationPlan::at(std::uint32_t section, std::uint32_t k) const {
    const std::vector<std::uint32_t>& order = order_[section];
    return read_relocation(object_, object_.sections()[section], order.empty() ? k : order[k]);
}

}  // namespace kavro::coff
