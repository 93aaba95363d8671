/*
 * Works out how a set of modules is to be converted and linked together, and gathers the messages
 * about it. SetPass first enters the given imports, absolute names, libraries and modules into
 * tables keyed by name; run() then draws in library members for names still open and settles the
 * link order, the COMDAT copies, the local names and the imports. One index stands for a module
 * throughout: in the modules, plans and messages of plan_, in names_ and in position_. Many names
 * are views into the module images, so these are kept until the last step is done.
 */
#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_set>

#include "archive/short_import.h"
#include "coff/refusals.h"
#include "coff/translate_coff.h"
#include "library_set/library.h"
#include "library_set/module_names.h"
#include "library_set/set_order.h"
#include "library_set/set_plan.h"
#include "omf/counted_name.h"

namespace kavro {

namespace {

// The usual prefix of the cell that holds an import's address: `__imp_Foo` is the cell for `Foo`.
constexpr std::string_view kPointerPrefix = "__imp_";

std::string quoted(std::string_view text) { return quoted_in_message(text); }

// One copy of a COMDAT: the module and its entry in the module's names.
struct CopyOf {
    // Indexes rather than pointers, since the vectors they refer to grow as modules join.
    std::uint32_t module = 0;
    std::uint32_t entry = 0;
};

// A name as one module asks for it; several modules may ask for the same one.
struct Need {
    std::string_view name;
    std::uint32_t module = 0;
};

// The first module added that defines a name, and whether the name is code there.
struct Definer {
    std::uint32_t module = 0;
    bool code = false;
};

class SetPass {
public:
    explicit SetPass(const SetInputs& inputs) {
        // Given imports are entered before a library is searched, so they win over a library's
        // import of the same name.
        for (const GivenImport& import : inputs.imports) add_import(import);
        for (const std::string& name : inputs.absolute) absolute_.insert(name);
        libraries_.reserve(inputs.libraries.size());
        for (const LibrarySource& library : inputs.libraries) libraries_.emplace_back(library);
        // joined_[l] goes with libraries_[l].
        joined_.resize(inputs.libraries.size());
        for (const SetSource& source : inputs.modules) add_module(source);
    }

    SetPlan run() {
        // Adds modules, so it comes before the steps that run over them. order() comes next
        // because keep_first_comdats() and rename_locals() compare positions.
        resolve();
        order();
        keep_first_comdats();
        rename_locals();
        plan_imports();
        tell_what_nothing_defines();
        // The names the plans hold are their own; the translations go.
        for (SetModule& module : plan_.modules) {
            module.translated.reset();
            // The image may point into the translation just freed. From here on the views in
            // names_ and the tables must not be read.
            module.image = InputImage{};
        }
        return std::move(plan_);
    }

private:
    void add_module(const SetSource& source) {
        // The number of the new module, taken before the push; the four vectors below must grow
        // together for it to fit them all.
        const auto module = static_cast<std::uint32_t>(plan_.modules.size());
        plan_.modules.push_back(prepare_module(source));
        plan_.plans.emplace_back().keep_symbols = true;
        plan_.messages.emplace_back();
        ModuleNames& names = names_.emplace_back(read_module_names(plan_.modules.back().image));
        for (const DefinedName& defined : names.publics) {
            // emplace() leaves an existing entry alone, so the first module to define a name stays
            // its definer, and given modules come before library members.
            definers_.emplace(defined.name, Definer{module, defined.code});
            if (defined.name.starts_with(kPointerPrefix)) plan_.plans[module].keep_import_cells = true;
        }
        for (std::uint32_t entry = 0; entry < names.comdats.size(); ++entry) {
            const ComdatCopy& copy = names.comdats[entry];
            definers_.emplace(copy.name, Definer{module, copy.code});
            // Copies are listed by rising module number, as modules are added.
            comdat_copies_[copy.name].push_back(CopyOf{module, entry});
        }
        for (const std::string_view communal : names.communals) communals_.insert(communal);
        // These go to the end of the list that resolve() may be walking at this moment.
        for (const std::string_view external : names.externals) needs_.push_back(Need{external, module});
    }

    void add_import(const GivenImport& import) {
        const auto index = static_cast<std::uint32_t>(plan_.imports.size());
        const std::string pointer = std::string(kPointerPrefix) + import.symbol;
        if (plan_.import_of.contains(pointer)) return;  // the first import of a name wins
        plan_.imports.push_back(import);
        plan_.import_of.emplace(pointer, index);
        // A routine `Foo` is found as both `__imp_Foo` and `Foo`. Data is entered under its cell
        // name alone, since code has to read the address from the cell.
        if (!import.data) plan_.import_of.emplace(import.symbol, index);
    }

    // The module that defines `name`, as the converted modules will reach it: a
    // reference through a pointer cell that no module defines reaches the
    // routine itself once it is rewritten.
    const Definer* definer_of(std::string_view name) const {
        // The exact name goes first, so a module that does define the cell is preferred to the one
        // with the routine. The pointer returned outlasts later insertions, because an
        // unordered_map does not move its elements.
        auto found = definers_.find(name);
        if (found == definers_.end() && name.starts_with(kPointerPrefix))
            found = definers_.find(name.substr(kPointerPrefix.size()));
        return found == definers_.end() ? nullptr : &found->second;
    }

    bool resolved(std::string_view name) const {
        // A communal counts as a definition, so a library is not searched for a name that some
        // module has as a communal.
        return definer_of(name) != nullptr || communals_.contains(name) || absolute_.contains(name) ||
               plan_.import_of.contains(name);
    }

    // Every name the set needs and does not define, looked up in the libraries in
    // their order; a member that joins adds its own needs to the end of the list,
    // so the search goes on until no member is added.
    void resolve() {
        // The size is read anew each turn and entries are reached by index, because add_module()
        // may grow and move needs_ inside the loop.
        for (std::size_t next = 0; next < needs_.size(); ++next) {
            const std::string_view name = needs_[next].name;
            if (resolved(name)) continue;
            for (std::size_t l = 0; l < libraries_.size(); ++l) {
                const LibraryAnswer answer = libraries_[l].find(name);
                if (answer.kind == LibraryAnswer::Kind::import) {
                    add_import(answer.import);
                    break;
                }
                if (answer.kind == LibraryAnswer::Kind::object) {
                    // A member joins once, even if several names lead to it. The search for this
                    // name ends at this library in either case.
                    if (joined_[l].insert(answer.member).second)
                        add_module(libraries_[l].member_source(answer.member));
                    break;
                }
            }
        }
    }

    void order() {
        const auto count = static_cast<std::uint32_t>(plan_.modules.size());
        std::vector<ModuleUse> uses;
        for (std::uint32_t module = 0; module < count; ++module) {
            // definers_ knows just the first definer of a name. If modules 0 and 1 both have
            // COMDAT `Foo` and 1 also lists it as an external, this set keeps 1 from counting as a
            // user of 0.
            std::unordered_set<std::string_view> own;
            for (const DefinedName& defined : names_[module].publics) own.insert(defined.name);
            for (const ComdatCopy& copy : names_[module].comdats) own.insert(copy.name);
            for (const std::string_view external : names_[module].externals) {
                if (own.contains(external)) continue;
                const Definer* definer = definer_of(external);
                // The second test catches what `own` cannot: a module that defines `Foo` and
                // refers to it as `__imp_Foo`.
                if (definer == nullptr || definer->module == module) continue;
                uses.push_back(ModuleUse{definer->module, module, definer->code, external});
            }
        }
        LinkOrder link = link_order(count, uses);
        plan_.link_order = std::move(link.order);
        position_.assign(count, 0);
        // The inverse of the link order: for the order 2, 0, 1, position_ is 1, 2, 0.
        for (std::uint32_t i = 0; i < count; ++i) position_[plan_.link_order[i]] = i;
        // A routine that several earlier modules use is listed once.
        std::unordered_set<std::string_view> declared;
        for (const ModuleUse& use : link.backward_routines)
            if (declared.insert(use.name).second)
                plan_.cycle_routines.push_back(CycleName{use.definer, std::string(use.name)});
        for (const std::vector<std::uint32_t>& cycle : link.data_cycles) {
            std::string line = "KAVRO: ";
            for (std::size_t i = 0; i < cycle.size(); ++i) {
                // Gives "A and B" for two modules and "A, B and C" for three.
                if (i != 0) line += i + 1 == cycle.size() ? " and " : ", ";
                line += quoted(plan_.modules[cycle[i]].source.display_name);
            }
            line += " use each other's data; no order of {$L} lines links them.\n";
            // The cycle starts with its lowest module number, and that module carries the message.
            plan_.messages[cycle.front()] += line;
        }
    }

    // A COMDAT that several modules define is kept in the first of the {$L} order;
    // the others drop their copies. A copy that must be unique stays, and the
    // duplicate publics are told after the conversion.
    void keep_first_comdats() {
        for (auto& [name, copies] : comdat_copies_) {
            if (copies.size() < 2) continue;
            const auto copy = [&](const CopyOf& of) -> const ComdatCopy& {
                return names_[of.module].comdats[of.entry];
            };
            // One copy that allows no duplicates is enough to leave all copies of the name in
            // place.
            if (std::any_of(copies.begin(), copies.end(),
                            [&](const CopyOf& of) { return copy(of).selection == kSelectNoMatch; }))
                continue;
            // Goes by link order, not by module number. If the definer that order() used is one of
            // the copies, the kept copy lies no later than it, so users placed after that definer
            // still follow the kept copy.
            const CopyOf kept = *std::min_element(
                copies.begin(), copies.end(), [&](const CopyOf& a, const CopyOf& b) {
                    return position_[a.module] < position_[b.module];
                });
            for (const CopyOf& other : copies) {
                // Dropping is by name for a whole module, so a second entry in the kept module
                // must not cause a drop there.
                if (other.module == kept.module) continue;
                plan_.plans[other.module].dropped_comdats.emplace(name);
                if (differ(copy(kept), copy(other))) {
                    const std::string& a = plan_.modules[kept.module].source.display_name;
                    plan_.messages[other.module] +=
                        "KAVRO: COMDAT " + quoted(name) + " differs between " + quoted(a) + " and " +
                        quoted(plan_.modules[other.module].source.display_name) + "; the copy in " +
                        quoted(a) + " is kept.\n";
                }
            }
        }
    }

    // The stricter request of either copy counts. Two copies of 16 bytes with different hashes
    // differ under exact match but not under same size; where neither copy asks for one of these
    // two, nothing is told.
    static bool differ(const ComdatCopy& kept, const ComdatCopy& other) {
        const auto asks = [&](std::uint8_t selection) {
            return kept.selection == selection || other.selection == selection;
        };
        if (asks(kSelectExactMatch) && (kept.size != other.size || kept.contents != other.contents))
            return true;
        return asks(kSelectSameSize) && kept.size != other.size;
    }

    // A local public that another module also has (as a local or as a public)
    // takes, in every module after the first that has it, a name no module uses.
    void rename_locals() {
        std::unordered_map<std::string_view, std::vector<std::uint32_t>> holders;
        std::unordered_set<std::string> taken;
        const auto count = static_cast<std::uint32_t>(plan_.modules.size());
        for (std::uint32_t module = 0; module < count; ++module) {
            const ModuleNames& names = names_[module];
            for (const std::string_view local : names.local_names) {
                std::vector<std::uint32_t>& list = holders[local];
                // Modules come in rising order, so looking at the last entry is enough to list a
                // module once for a name it has twice.
                if (list.empty() || list.back() != module) list.push_back(module);
            }
        }
        // Without local names there is nothing to rename, and the names need not be copied into
        // `taken`.
        if (holders.empty()) return;
        // `taken` must hold the names of the whole set before the first new name is chosen, or a
        // new name could meet one of a module not yet read.
        for (std::uint32_t module = 0; module < count; ++module) {
            const ModuleNames& names = names_[module];
            for (const DefinedName& defined : names.publics) taken.emplace(defined.name);
            for (const std::string_view name : names.externals) taken.emplace(name);
            for (const ComdatCopy& copy : names.comdats) taken.emplace(copy.name);
            for (const std::string_view name : names.local_names) taken.emplace(name);
            for (const std::string_view name : names.communals) taken.emplace(name);
        }
        for (auto& [name, modules] : holders) {
            const Definer* definer = definer_of(name);
            // In link order, so that the earliest holder is the one that may keep the name.
            std::sort(modules.begin(), modules.end(), [&](std::uint32_t a, std::uint32_t b) {
                return position_[a] < position_[b];
            });
            std::uint32_t first = modules.front();
            std::size_t from = 1;
            // With a public of that name in module 1 and locals in 3 and 5, both locals are
            // renamed. Without the public, the earlier of the two in link order keeps its name and
            // the other changes.
            if (definer != nullptr && definer->module != modules.front()) {
                first = definer->module;
                from = 0;
            } else if (modules.size() < 2) {
                continue;
            }
            for (std::size_t i = from; i < modules.size(); ++i) {
                // The module with the public may hold the name as a local too, anywhere in the
                // list, and is passed over.
                if (modules[i] == first) continue;
                const SetSource& source = plan_.modules[modules[i]].source;
                std::string renamed = std::string(name) + "_" + source.base_name;
                // For `buf` in a module with the base name `util`, the tries are `buf_util`,
                // `buf_util2`, `buf_util3` and so on.
                for (unsigned number = 2; taken.contains(renamed); ++number)
                    renamed = std::string(name) + "_" + source.base_name + std::to_string(number);
                // Two modules may share a base name, so a new name is taken at once.
                taken.insert(renamed);
                plan_.messages[modules[i]] += "KAVRO: Local public " + quoted(name) + " of " +
                                              quoted(source.display_name) + " is renamed " +
                                              quoted(renamed) + "; " +
                                              quoted(plan_.modules[first].source.display_name) +
                                              " has one of that name.\n";
                // The string is moved away here, so this comes after the message that quotes it.
                plan_.plans[modules[i]].local_renames.emplace(name, std::move(renamed));
            }
        }
    }

    // References through the pointer cell of DLL data stay reads of the cell.
    void plan_imports() {
        for (std::uint32_t module = 0; module < plan_.modules.size(); ++module)
            for (const std::string_view external : names_[module].externals) {
                // A cell is left out if a module defines it or the routine behind it, as that
                // reference stays inside the set.
                if (!external.starts_with(kPointerPrefix) || definer_of(external) != nullptr) continue;
                const auto found = plan_.import_of.find(external);
                // Cells of imported routines are not listed.
                if (found != plan_.import_of.end() && plan_.imports[found->second].data)
                    plan_.plans[module].dll_data.emplace(external);
            }
    }

    void tell_what_nothing_defines() {
        std::unordered_set<std::string_view> told;
        for (const Need& need : needs_) {
            // A name several modules need is told once, to the first that asked. needs_ also holds
            // the needs of joined members, so this has to follow resolve().
            if (resolved(need.name) || !told.insert(need.name).second) continue;
            plan_.messages[need.module] += "KAVRO: Nothing defines " + quoted(need.name) + ", which " +
                                           quoted(plan_.modules[need.module].source.display_name) +
                                           " needs.\n";
        }
    }

    SetPlan plan_;
    // The views in entry n point into the image of plan_.modules[n].
    std::vector<ModuleNames> names_;
    std::unordered_map<std::string_view, Definer> definers_;
    std::unordered_map<std::string_view, std::vector<CopyOf>> comdat_copies_;
    std::unordered_set<std::string_view> communals_;
    NameKeys absolute_;
    // Both the work list of resolve() and the record of who asked first.
    std::vector<Need> needs_;
    std::vector<Library> libraries_;
    // Member numbers already taken from each library.
    std::vector<std::unordered_set<std::uint32_t>> joined_;
    std::vector<std::uint32_t> position_;  // of each module in the {$L} order
};

}  // namespace

std::string base_name_of(std::string_view name) {
    // The folder goes first, so that a dot in a folder name is not taken for an extension:
    // `lib.d/zip` gives `zip`. Just the last extension is cut, so `a.b.obj` gives `a.b`, and a
    // name whose only dot is its first character stays whole.
    const std::size_t folder = name.find_last_of("/\\");
    if (folder != std::string_view::npos) name.remove_prefix(folder + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return std::string(name);
}

SetModule prepare_module(const SetSource& source) {
    // A member of an import library in the short form, given as a module: it is
    // no COFF object, and read as OMF it would only be invalid input.
    if (const std::optional<archive::Import> import = archive::read_short_import(source.data, source.size))
        fail_with(coff::import_member_message(import->dll));
    SetModule module{source, InputImage{source.data, source.size}, translate_coff(source.data, source.size, nullptr, source.base_name)};
    // With a translation the image is the translated bytes, otherwise the source itself, so
    // read_module_names() is given OMF in both cases.
    if (module.translated) module.image = InputImage{module.translated->data(), module.translated->cursor()};
    return module;
}

SetPlan plan_set(const SetInputs& inputs) { return SetPass(inputs).run(); }

// Takes in an archive as a whole: its objects become given modules whether or not a name calls for
// them, unlike the members of a library in inputs.libraries, which join on demand.
void add_archive(SetInputs& inputs, const std::string& archive_name, const std::uint8_t* data,
                 std::size_t size) {
    Library library(LibrarySource{archive_name, data, size});
    for (std::uint32_t member = 0; member < library.archive().members.size(); ++member) {
        switch (library.kind_of(member)) {
            case Library::MemberKind::object: inputs.modules.push_back(library.member_source(member)); break;
            case Library::MemberKind::import: inputs.imports.push_back(library.import_of(member)); break;
            // Members of other kinds are passed over without a message.
            default: break;
        }
    }
}

}  // namespace kavro
