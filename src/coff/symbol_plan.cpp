/*
 * Settles in two steps how relocations reach each COFF symbol. symbol_targets sorts the symbols by
 * section number and storage class, with COMDAT targets still holding a section index;
 * number_externals then hands out external indexes and turns those COMDAT targets into externals.
 * Both work by symbol-table entry, so the entries line up between the steps.
 */
#include "coff/symbol_plan.h"

#include "coff/coff_format.h"
#include "bytes/failure.h"

namespace kavro::coff {

namespace {

// The largest index an OMF index field holds.
constexpr std::size_t kLargestIndex = 0x7FFF;

}  // namespace

std::vector<Target> symbol_targets(const CoffObject& object, const SectionLayout& layout) {
    std::vector<Target> targets(object.symbol_count());
    for (std::uint32_t i = 0; i < object.symbol_count(); ++i) {
        if (!object.is_symbol(i)) continue;
        const Symbol symbol = object.symbol(i);
        Target& target = targets[i];
        // Section numbers count from 1 and the layout from 0, so symbol.section 3 reads
        // layout.sections[2]. A number past the last section matches no branch and leaves the kind
        // none.
        if (symbol.section > 0 && static_cast<std::size_t>(symbol.section) <= layout.sections.size()) {
            const std::uint32_t section = static_cast<std::uint32_t>(symbol.section) - 1;
            const SectionPlan& plan = layout.sections[section];
            if (plan.role == SectionRole::ordinary)
                target = Target{Target::Kind::segment, plan.segment, plan.offset + symbol.value};
            else if (plan.role == SectionRole::comdat)
                target = Target{Target::Kind::comdat, section, symbol.value};
        } else if (symbol.section == kSymbolUndefined &&
                   (symbol.storage_class == kClassExternal ||
                    symbol.storage_class == kClassWeakExternal)) {
            target.kind = Target::Kind::external;
        } else if (symbol.section == kSymbolAbsolute) {
            target = Target{Target::Kind::absolute, 0, symbol.value};
        }
    }
    return targets;
}

SymbolPlan number_externals(const CoffObject& object, const SectionLayout& layout,
                            std::vector<Target> targets, const std::vector<std::uint8_t>& referenced) {
    SymbolPlan plan;
    plan.targets = std::move(targets);
    // 0 can stand for no external because add returns the size after its push, so the first index
    // is 1.
    plan.comdat_externals.assign(layout.sections.size(), 0);
    const auto add = [&](ExternalKind kind, std::uint32_t symbol) {
        plan.externals.push_back(External{kind, symbol});
        // This limit also keeps the cast to 16 bits lossless.
        if (plan.externals.size() > kLargestIndex) fail_invalid_input();
        return static_cast<std::uint16_t>(plan.externals.size());
    };
    for (std::uint32_t i = 0; i < object.symbol_count(); ++i) {
        Target& target = plan.targets[i];
        if (target.kind == Target::Kind::external) {
            const Symbol symbol = object.symbol(i);
            // An undefined external with a value is a common variable of that size;
            // a weak external becomes an external of its own name.
            const bool common = symbol.storage_class == kClassExternal && symbol.value != 0;
            target.index = add(common ? ExternalKind::communal : ExternalKind::external, i);
        } else if (target.kind == Target::Kind::comdat && referenced[target.index] != 0 &&
                   layout.sections[target.index].comdat_symbol == i) {
            // target.index is still the 0-based section here, and comdat_symbol names one entry
            // for it, so a COMDAT gets at most one external.
            plan.comdat_externals[target.index] = add(ExternalKind::external, i);
        }
    }
    // Needs its own pass, since a symbol may come before the one that numbers its COMDAT: entry 4
    // cannot be resolved while entry 5 has yet to add the external. The displacement is kept; an
    // unreferenced COMDAT yields index 0.
    for (Target& target : plan.targets) {
        if (target.kind != Target::Kind::comdat) continue;
        target.kind = Target::Kind::external;
        target.index = plan.comdat_externals[target.index];
    }
    return plan;
}

}  // namespace kavro::coff
