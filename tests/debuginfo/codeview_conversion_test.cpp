// CodeView through the conversion with /P: types kept in a PDB and damaged
// records are each told in one line, and the module converts as it does
// without debug information.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "coff/coff_object.h"
#include "front/conversion.h"
#include "support/files.h"

namespace kavro::test {
namespace {

Bytes compiled_object() {
    return read_file(std::filesystem::path(KAVRO_SOURCE_DIR) / "tests" / "fixtures" / "codeview" /
                     "declarations.msvc.obj");
}

// Where the bytes of the object's section `name` start in the file.
std::size_t section_start(const Bytes& object, std::string_view name) {
    const coff::CoffObject coff(object.data(), object.size(), false);
    for (const coff::Section& section : coff.sections()) {
        if (section.name == name) return static_cast<std::size_t>(section.data - object.data());
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

TEST(CodeViewConversion, EachTroubleIsToldOnceAndTheModuleConvertsAsWithout) {
    const std::string pdb_line =
        "KAVRO: \"decl.obj\" keeps its types in a PDB; compile with /Z7 for typed declarations.\n";
    const std::string unreadable_line =
        "KAVRO: The debug information of \"decl.obj\" cannot be read; its routines are declared "
        "from their names.\n";
    struct Case {
        const char* what;
        const char* section;
        std::size_t at;  // from the start of the section
        Bytes replacement;
        std::string told;
    };
    const Case cases[] = {
        {"readable records", ".debug$T", 0, {4}, ""},
        // The first record's kind made a reference to a type server.
        {"types in a PDB", ".debug$T", 6, {0x15, 0x15}, pdb_line},
        {"a type section of another signature", ".debug$T", 0, {1}, unreadable_line},
        {"a symbol subsection longer than its section", ".debug$S", 10, {0x40}, unreadable_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes object = compiled_object();
        const std::size_t start = section_start(object, c.section) + c.at;
        for (std::size_t k = 0; k < c.replacement.size(); ++k) object.at(start + k) = c.replacement[k];
        const ConversionOutcome plain = convert_in_memory(object, {}, "decl.obj");
        ASSERT_EQ(plain.status, 0) << plain.standard_error;
        const ConversionOutcome with_unit = convert_in_memory(object, {"/Pdecl.pas"}, "decl.obj");
        EXPECT_EQ(with_unit.status, 0);
        EXPECT_EQ(with_unit.output, plain.output);
        EXPECT_EQ(with_unit.standard_error, c.told);
    }
}

}  // namespace
}  // namespace kavro::test
