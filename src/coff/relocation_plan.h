#pragma once
// The relocations of the carried sections, checked before anything is written:
// each is a DIR32 or REL32 whose four bytes lie inside its section, apart from
// every other, and whose symbol a carried section may refer to. Gives them in the
// order of their offsets.
#include <cstdint>
#include <vector>

#include "coff/coff_object.h"
#include "coff/section_plan.h"
#include "coff/symbol_plan.h"

namespace kavro::coff {

struct SectionRelocation {
    std::uint32_t offset = 0;  // of the four bytes in the section
    std::uint32_t symbol = 0;
    bool self_relative = false;  // REL32
};

class RelocationPlan {
public:
    // Checks the relocations of every carried section and notes in `referenced`
    // (per section) the COMDATs that they reach.
    RelocationPlan(const CoffObject& object, const SectionLayout& layout,
                   const std::vector<Target>& targets, std::vector<std::uint8_t>& referenced);

    std::uint32_t count(std::uint32_t section) const { return object_.sections()[section].relocation_count; }
    // Relocation k of `section` in the order of their offsets.
    SectionRelocation at(std::uint32_t section, std::uint32_t k) const;

private:
    const CoffObject& object_;
    std::vector<std::vector<std::uint32_t>> order_;  // per section; empty when the file's order is
};

}  // namespace kavro::coff
