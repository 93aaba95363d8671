// Malformed DWARF: cut and corrupted sections raise the invalid-input failure in
// the reader, never a read outside the section; through the conversion with /P,
// the module converts as it does without debug information, with one line that
// says its routines are declared from their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "bytes/failure.h"
#include "coff/coff_object.h"
#include "debuginfo/dwarf_reader.h"
#include "front/conversion.h"
#include "support/dwarf_fixtures.h"
#include "support/object_debug_info.h"
#include "support/failure_of.h"
#include "support/files.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

using namespace debuginfo;

constexpr const char* kGcc = "types.gcc-dwarf4.obj";
constexpr const char* kClang4 = "types.clang-dwarf4.obj";  // names in .debug_str (gcc's are inline)
constexpr const char* kClang5 = "types.clang-dwarf5.obj";  // strx forms and a string offsets table

// An object's debug sections, read with the bytes of one replaced by an edited copy.
class SectionEditor {
public:
    explicit SectionEditor(Bytes object) : object_(std::move(object)), sections_(debug_sections_of(object_)) {}

    bool has(std::string_view name) const { return find_section(sections_, name) != nullptr; }
    // The failure that reading the sections raises with `name` edited; empty when
    // they read.
    std::string failure(std::string_view name, const std::function<void(Bytes&)>& edit) {
        for (DebugSection& section : sections_) {
            if (section.name != name) continue;
            const DebugSection kept = section;
            Bytes copy(section.data, section.data + section.size);
            edit(copy);
            section.data = copy.data();
            section.size = copy.size();
            const std::string message = failure_of([&] { read_dwarf(sections_); });
            section = kept;
            return message;
        }
        ADD_FAILURE() << "no section " << name;
        return {};
    }
    std::size_t size_of(std::string_view name) const { return find_section(sections_, name)->size; }

private:
    Bytes object_;  // the sections' names and bytes lie here
    DebugSections sections_;
};

std::function<void(Bytes&)> cut_to(std::size_t size) {
    return [size](Bytes& bytes) { bytes.resize(std::min(size, bytes.size())); };
}
std::function<void(Bytes&)> set_byte(std::size_t at, std::uint8_t value) {
    return [at, value](Bytes& bytes) { bytes.at(at) = value; };
}
std::function<void(Bytes&)> set_u32(std::size_t at, std::uint32_t value) {
    return [at, value](Bytes& bytes) {
        for (unsigned k = 0; k < 4; ++k) bytes.at(at + k) = static_cast<std::uint8_t>(value >> (8 * k));
    };
}

TEST(DwarfMalformed, CutAndCorruptedSectionsRaiseTheInvalidInputFailure) {
    struct Case {
        const char* what;
        const char* object;
        const char* section;
        std::function<void(Bytes&)> edit;
    };
    const Case cases[] = {
        {"a unit cut inside its header", kGcc, ".debug_info", cut_to(6)},
        {"a unit cut inside its entries", kGcc, ".debug_info", cut_to(40)},
        {"a unit cut before its last byte", kClang5, ".debug_info", [](Bytes& b) { b.pop_back(); }},
        {"a unit longer than the section", kGcc, ".debug_info", set_u32(0, 0x7FFFFFF0)},
        {"the 64-bit format", kGcc, ".debug_info", set_u32(0, 0xFFFFFFFF)},
        {"a reserved unit length", kGcc, ".debug_info", set_u32(0, 0xFFFFFFF4)},
        {"version 1", kGcc, ".debug_info", set_byte(4, 1)},
        {"version 6", kClang5, ".debug_info", set_byte(4, 6)},
        {"an address size of 3", kGcc, ".debug_info", set_byte(10, 3)},
        {"an abbreviation table past the section", kGcc, ".debug_info", set_u32(6, 0x100000)},
        {"an abbreviation code the table lacks", kGcc, ".debug_info", set_byte(11, 0x7F)},
        {"abbreviations cut short", kGcc, ".debug_abbrev", cut_to(20)},
        {"an attribute of an unknown form", kGcc, ".debug_abbrev", set_byte(4, 0x7F)},
        {"strings cut short", kClang5, ".debug_str", cut_to(3)},
        {"strp past the strings", kClang4, ".debug_str", cut_to(3)},
        {"strings without their zeros", kClang4, ".debug_str",
         [](Bytes& b) { std::replace(b.begin(), b.end(), std::uint8_t{0}, std::uint8_t{'x'}); }},
        {"string offsets cut short", kClang5, ".debug_str_offsets", cut_to(12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SectionEditor(dwarf_fixture(c.object)).failure(c.section, c.edit), kInvalidInputMessage);
    }
}

TEST(DwarfMalformed, SectionsWithoutTheirRelocationsTargetsAreRefused) {
    Bytes object = dwarf_fixture(kGcc);
    DebugSections sections = debug_sections_of(object);
    for (DebugSection& section : sections)
        if (section.name == ".debug_info") section.malformed = true;
    EXPECT_EQ(failure_of([&] { read_dwarf(sections); }), kInvalidInputMessage);
}

// Every byte of the sections changed in turn, and the tables cut at every
// length: the reader reads a model or raises the failure, and reads nothing
// outside the section (the sanitizer build checks that).
TEST(DwarfMalformed, EveryFlippedByteAndEveryCutReadsOrFails) {
    for (const char* name : {kGcc, kClang5, "types.gcc-dwarf2.obj"}) {
        SCOPED_TRACE(name);
        SectionEditor editor(dwarf_fixture(name));
        for (const char* section : {".debug_info", ".debug_abbrev", ".debug_str_offsets"}) {
            if (!editor.has(section)) continue;
            for (std::size_t at = 0; at < editor.size_of(section); ++at) {
                const std::string flipped = editor.failure(section, [at](Bytes& bytes) { bytes[at] ^= 0xFF; });
                if (!flipped.empty()) {
                    EXPECT_EQ(flipped, kInvalidInputMessage) << section << " byte " << at;
                }
                // A cut .debug_info fails at its unit's length; the tables are cut anywhere.
                if (std::string_view(section) == ".debug_info") continue;
                const std::string cut = editor.failure(section, cut_to(at));
                if (!cut.empty()) {
                    EXPECT_EQ(cut, kInvalidInputMessage) << section << " cut " << at;
                }
            }
        }
    }
}

// Where a section's bytes lie in the object file, and where its header keeps its size.
struct SectionPlace {
    std::size_t data = 0;
    std::size_t size_field = 0;
};

SectionPlace place_of(const Bytes& object, std::string_view name) {
    const coff::CoffObject coff(object.data(), object.size(), false);
    const std::size_t headers = 20 + (object[16] | (object[17] << 8));
    for (std::size_t k = 0; k < coff.sections().size(); ++k)
        if (coff.sections()[k].name == name)
            return {static_cast<std::size_t>(coff.sections()[k].data - object.data()), headers + 40 * k + 16};
    ADD_FAILURE() << "no section " << name;
    return {};
}

std::string unreadable_line(const std::string& module) {
    return "KAVRO: The debug information of \"" + module +
           "\" cannot be read; its routines are declared from their names.\n";
}

TEST(DwarfMalformed, TheModuleConvertsAsWithoutDebugInformationWithOneLine) {
    struct Case {
        const char* what;
        const char* section;
        std::function<void(Bytes& object, const SectionPlace& place)> edit;
    };
    const Case cases[] = {
        {"a version the reader does not know", ".debug_info",
         [](Bytes& object, const SectionPlace& place) { object[place.data + 4] = 9; }},
        {"abbreviations cut to 20 bytes", ".debug_abbrev",
         [](Bytes& object, const SectionPlace& place) {
             object[place.size_field] = 20;
             object[place.size_field + 1] = 0;
         }},
        {"a unit longer than its section", ".debug_info",
         [](Bytes& object, const SectionPlace& place) { object[place.data + 3] = 0x10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes object = dwarf_fixture(kGcc);
        c.edit(object, place_of(object, c.section));
        const ConversionOutcome plain = convert_in_memory(object, {});
        ASSERT_EQ(plain.status, 0) << plain.standard_error;
        EXPECT_EQ(plain.standard_error, "");
        const ConversionOutcome with_unit = convert_in_memory(object, {"/Ptypes.pas"}, "types.o");
        EXPECT_EQ(with_unit.status, 0);
        EXPECT_EQ(with_unit.output, plain.output);
        EXPECT_EQ(with_unit.standard_error, unreadable_line("types.o"));
    }
}

// The command line reads a mapped input, whose pages go back as the conversion
// passes them: the line names the input as the Converting line does.
TEST(DwarfMalformed, TheCommandLineTellsTheInputByItsName) {
    Bytes object = dwarf_fixture(kGcc);
    object[place_of(object, ".debug_info").data + 4] = 9;
    const std::filesystem::path folder = fresh_folder("dwarf-run");
    std::filesystem::create_directory(folder / "objects");
    write_file(folder / "objects" / "types.o", object);
    const BinaryRun run = run_kavro({"objects/types.o", "out.obj", "/Ptypes.pas"}, folder.string());
    EXPECT_EQ(run.status, 0) << run.standard_error;
    EXPECT_NE(run.standard_error.find("Converting \"objects/types.o\" to \"out.obj\"\n" +
                                      unreadable_line("objects/types.o")),
              std::string::npos)
        << run.standard_error;
    EXPECT_EQ(read_file(folder / "out.obj"), convert_in_memory(object, {}).output);
    std::filesystem::remove_all(folder);
}

TEST(DwarfMalformed, ReadableDebugInformationReachesTheConvertedModuleOnlyWithAUnit) {
    const Bytes object = dwarf_fixture(kClang5);
    for (const bool unit : {false, true}) {
        SCOPED_TRACE(unit);
        Options options;
        ASSERT_FALSE(parse_options(unit ? std::vector<std::string>{"/Ptypes.pas"} : std::vector<std::string>{},
                                   options));
        Bytes input = object;
        TextSink out;
        TextSink err;
        const ConvertedModule converted =
            convert_module(InputImage{input.data(), input.size()}, "types.o", options, out, err);
        EXPECT_EQ(err.text(), "");
        ASSERT_EQ(converted.debug.has_value(), unit);
        if (unit) {
            EXPECT_NE(find_routine(*converted.debug, "win_api"), nullptr);
        }
        EXPECT_EQ(Bytes(converted.output.data(), converted.output.data() + converted.output.cursor()),
                  convert_in_memory(object, {}).output);
    }
}

}  // namespace
}  // namespace kavro::test
