// Hand-built DWARF for what compilers write rarely or never in one object: every
// form is skipped by its size, the unit headers of each version, units the
// model has nothing to take from, and references the reader cannot follow.
#include <gtest/gtest.h>

#include "bytes/failure.h"
#include "debuginfo/dwarf_format.h"
#include "debuginfo/dwarf_reader.h"
#include "support/dwarf_fixtures.h"
#include "support/failure_of.h"

namespace kavro::test {
namespace {

using namespace debuginfo;
using namespace debuginfo::dwarf;

constexpr std::uint16_t kUserAttribute = 0x3FFF;  // an attribute no reader knows

Bytes uleb(std::uint64_t value) {
    Bytes bytes;
    do {
        std::uint8_t b = value & 0x7F;
        value >>= 7;
        bytes.push_back(static_cast<std::uint8_t>(b | (value != 0 ? 0x80 : 0)));
    } while (value != 0);
    return bytes;
}
Bytes text(std::string_view s) {
    Bytes bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}
Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// One abbreviation: code, tag, children, then (attribute, form) pairs; an
// implicit_const carries its value after its form.
Bytes abbreviation(std::uint8_t code, std::uint16_t tag, bool children, const Bytes& attributes) {
    return cat({uleb(code), uleb(tag), byte(children ? 1 : 0), attributes, byte(0), byte(0)});
}
Bytes attribute_form(std::uint16_t name, std::uint16_t form) { return cat({uleb(name), uleb(form)}); }

// A unit of `version` around `entries`, which start with the compile unit's.
Bytes unit(std::uint16_t version, const Bytes& entries, std::uint8_t unit_type = kUnitCompile) {
    Bytes header = version >= 5 ? cat({u16(version), byte(unit_type), byte(4), u32(0)})
                                : cat({u16(version), u32(0), byte(4)});
    if (unit_type == kUnitType) header = cat({header, zeros(8), u32(0)});
    const Bytes body = cat({header, entries});
    return cat({u32(static_cast<std::uint32_t>(body.size())), body});
}

struct Dwarf {
    Bytes info;
    Bytes abbrev;
    Bytes str;
    DebugSections sections() const {
        return {DebugSection{".debug_info", info.data(), info.size(), {}, false},
                DebugSection{".debug_abbrev", abbrev.data(), abbrev.size(), {}, false},
                DebugSection{".debug_str", str.data(), str.size(), {}, false}};
    }
};

// Abbreviation 1: the compile unit; 2: a base type whose first attribute is an
// unknown one in `form`, then its name, size and encoding.
Dwarf base_type_after(std::uint16_t form, const Bytes& payload, std::uint16_t version = 5,
                      std::int64_t implicit = 0) {
    Bytes unknown = attribute_form(kUserAttribute, form);
    if (form == kFormImplicitConst) unknown = cat({unknown, byte(static_cast<std::uint8_t>(implicit))});
    Dwarf dwarf;
    dwarf.abbrev = cat({abbreviation(1, kTagCompileUnit, true, {}),
                        abbreviation(2, kTagBaseType, false,
                                     cat({unknown, attribute_form(kAtName, kFormString), attribute_form(kAtByteSize, kFormData1),
                                          attribute_form(kAtEncoding, kFormData1)})),
                        byte(0)});
    dwarf.info = unit(version, cat({uleb(1), uleb(2), payload, text("int"), byte(4), byte(kAteSigned), byte(0)}));
    dwarf.str = text("unused");
    return dwarf;
}

testing::AssertionResult reads_int(const Dwarf& dwarf) {
    std::optional<DebugModule> model;
    const std::string failure = failure_of([&] { model = read_dwarf(dwarf.sections()); });
    if (!failure.empty()) return testing::AssertionFailure() << failure;
    for (const Type& type : model->types)
        if (type.kind == TypeKind::Base && type.name == "int" && type.size == 4 &&
            type.encoding == BaseEncoding::Signed)
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no int among " << model->types.size() << " types";
}

TEST(DwarfForms, EveryFormIsSkippedByItsSize) {
    struct Case {
        const char* name;
        std::uint16_t form;
        Bytes payload;
    };
    const Case cases[] = {
        {"addr", kFormAddr, zeros(4)},
        {"block2", kFormBlock2, cat({u16(2), zeros(2)})},
        {"block4", kFormBlock4, cat({u32(1), zeros(1)})},
        {"data2", kFormData2, zeros(2)},
        {"data4", kFormData4, zeros(4)},
        {"data8", kFormData8, zeros(8)},
        {"data16", kFormData16, zeros(16)},
        {"string", kFormString, text("ab")},
        {"block", kFormBlock, cat({uleb(3), zeros(3)})},
        {"block1", kFormBlock1, cat({byte(1), zeros(1)})},
        {"data1", kFormData1, zeros(1)},
        {"flag", kFormFlag, zeros(1)},
        {"sdata", kFormSdata, {0xFF, 0x7F}},
        {"strp", kFormStrp, zeros(4)},
        {"udata", kFormUdata, {0x80, 0x01}},
        {"ref_addr", kFormRefAddr, zeros(4)},
        {"ref1", kFormRef1, zeros(1)},
        {"ref2", kFormRef2, zeros(2)},
        {"ref4", kFormRef4, zeros(4)},
        {"ref8", kFormRef8, zeros(8)},
        {"ref_udata", kFormRefUdata, {0x00}},
        {"indirect data2", kFormIndirect, cat({uleb(kFormData2), zeros(2)})},
        {"indirect exprloc", kFormIndirect, cat({uleb(kFormExprloc), uleb(2), zeros(2)})},
        {"sec_offset", kFormSecOffset, zeros(4)},
        {"exprloc", kFormExprloc, cat({uleb(2), zeros(2)})},
        {"flag_present", kFormFlagPresent, {}},
        {"strx", kFormStrx, {0x81, 0x01}},
        {"addrx", kFormAddrx, {0x81, 0x01}},
        {"ref_sup4", kFormRefSup4, zeros(4)},
        {"strp_sup", kFormStrpSup, zeros(4)},
        {"line_strp", kFormLineStrp, zeros(4)},
        {"ref_sig8", kFormRefSig8, zeros(8)},
        {"implicit_const", kFormImplicitConst, {}},
        {"loclistx", kFormLoclistx, {0x81, 0x01}},
        {"rnglistx", kFormRnglistx, {0x01}},
        {"ref_sup8", kFormRefSup8, zeros(8)},
        {"strx1", kFormStrx1, zeros(1)},
        {"strx2", kFormStrx2, zeros(2)},
        {"strx3", kFormStrx3, zeros(3)},
        {"strx4", kFormStrx4, zeros(4)},
        {"addrx1", kFormAddrx1, zeros(1)},
        {"addrx2", kFormAddrx2, zeros(2)},
        {"addrx3", kFormAddrx3, zeros(3)},
        {"addrx4", kFormAddrx4, zeros(4)},
        {"GNU_addr_index", kFormGnuAddrIndex, {0x05}},
        {"GNU_str_index", kFormGnuStrIndex, {0x05}},
        {"GNU_ref_alt", kFormGnuRefAlt, zeros(4)},
        {"GNU_strp_alt", kFormGnuStrpAlt, zeros(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(reads_int(base_type_after(c.form, c.payload)));
    }
}

TEST(DwarfForms, FormsThatCannotBeSkippedAreInvalidInput) {
    struct Case {
        const char* what;
        std::uint16_t form;
        Bytes payload;
    };
    const Case cases[] = {
        {"a form of unknown size", 0x7E, zeros(4)},
        {"indirect to a form of unknown size", kFormIndirect, cat({uleb(0x7E), zeros(4)})},
        {"indirect without end", kFormIndirect, Bytes(8, kFormIndirect)},
        {"a reference past its unit", kFormRef4, u32(0x1000)},
        {"a section offset past .debug_info", kFormRefAddr, u32(0x1000)},
        {"a block past its unit", kFormBlock1, {0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dwarf dwarf = base_type_after(c.form, c.payload);
        EXPECT_EQ(failure_of([&] { read_dwarf(dwarf.sections()); }), kInvalidInputMessage);
    }
}

TEST(DwarfForms, UnitsOfEachVersionAreRead) {
    for (const std::uint16_t version : {2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        // DWARF 2 writes a section offset as wide as an address; later versions 4 bytes.
        EXPECT_TRUE(reads_int(base_type_after(kFormRefAddr, zeros(4), version)));
        EXPECT_TRUE(reads_int(base_type_after(kFormData4, zeros(4), version)));
    }
}

TEST(DwarfForms, TypeUnitsAreSkippedAndTheCompileUnitAfterThemRead) {
    Dwarf dwarf = base_type_after(kFormData1, zeros(1));
    // Entries with a code the table lacks: never read, since the unit is skipped.
    dwarf.info = cat({unit(5, {0x7F, 0x7F}, kUnitType), dwarf.info});
    EXPECT_TRUE(reads_int(dwarf));
}

// Abbreviations of the routine tests: 1 the unit, 2 a base type, 3 a routine
// declared with its name, result and external linkage, 4 its parameter, 5 the
// routine's code, which names only the declaration it instantiates, 6 that
// routine's parameter, 7 a typedef whose type lies in a type unit.
Bytes routine_abbreviations() {
    return cat({abbreviation(1, kTagCompileUnit, true, {}),
                abbreviation(2, kTagBaseType, false,
                             cat({attribute_form(kAtName, kFormString), attribute_form(kAtByteSize, kFormData1),
                                  attribute_form(kAtEncoding, kFormData1)})),
                abbreviation(3, kTagSubprogram, true,
                             cat({attribute_form(kAtName, kFormString), attribute_form(kAtType, kFormRef4),
                                  attribute_form(kAtExternal, kFormFlagPresent), attribute_form(kAtInline, kFormData1)})),
                abbreviation(4, kTagFormalParameter, false, cat({attribute_form(kAtName, kFormString), attribute_form(kAtType, kFormRef4)})),
                abbreviation(5, kTagSubprogram, true,
                             cat({attribute_form(kAtAbstractOrigin, kFormRef4), attribute_form(kAtLowPc, kFormAddr)})),
                abbreviation(6, kTagFormalParameter, false, attribute_form(kAtAbstractOrigin, kFormRef4)),
                abbreviation(7, kTagTypedef, false, cat({attribute_form(kAtName, kFormString), attribute_form(kAtType, kFormRefSig8)})),
                byte(0)});
}

TEST(DwarfForms, ARoutineTakesWhatItsCodeLeavesOutFromTheDeclarationItInstantiates) {
    // The code comes first and refers forward to the declaration; the unit's
    // entries start after its 12-byte header, and references count from the unit.
    Bytes entries = uleb(1);
    auto at = [&] { return static_cast<std::uint32_t>(12 + entries.size()); };
    entries = cat({entries, uleb(5), u32(0), zeros(4), uleb(6), u32(0), byte(0)});
    const std::size_t origin_field = 2;
    const std::size_t parameter_field = 11;
    const std::uint32_t declaration_at = at();
    entries = cat({entries, uleb(3), text("twice"), u32(0), byte(1)});
    const std::size_t result_field = entries.size() - 5;
    const std::uint32_t parameter_at = at();
    entries = cat({entries, uleb(4), text("n"), u32(0), byte(0)});
    const std::size_t parameter_type_field = entries.size() - 5;
    const std::uint32_t int_at = at();
    entries = cat({entries, uleb(2), text("int"), byte(4), byte(kAteSigned)});
    entries = cat({entries, uleb(7), text("remote"), zeros(8), byte(0)});
    auto put = [&](std::size_t field, std::uint32_t value) {
        const Bytes bytes = u32(value);
        std::copy(bytes.begin(), bytes.end(), entries.begin() + static_cast<long>(field));
    };
    put(origin_field, declaration_at);
    put(parameter_field, parameter_at);
    put(result_field, int_at);
    put(parameter_type_field, int_at);

    Dwarf dwarf;
    dwarf.abbrev = routine_abbreviations();
    dwarf.info = unit(5, entries);
    std::optional<DebugModule> model;
    ASSERT_EQ(failure_of([&] { model = read_dwarf(dwarf.sections()); }), "");
    ASSERT_EQ(model->routines.size(), 1u);  // the declaration alone defines nothing
    const Routine& routine = model->routines[0];
    EXPECT_EQ(routine.name, "twice");
    EXPECT_TRUE(routine.external);
    EXPECT_EQ(neutral_spelling(*model, routine.result), "int32");
    ASSERT_EQ(routine.parameters.size(), 1u);
    EXPECT_EQ(routine.parameters[0].name, "n");
    EXPECT_EQ(neutral_spelling(*model, routine.parameters[0].type), "int32");
    // A type kept in a type unit is one the model cannot describe.
    const Type& remote = named_type(*model, "remote", TypeKind::Typedef);
    EXPECT_EQ(model->types[remote.target].kind, TypeKind::Unknown);
}

}  // namespace
}  // namespace kavro::test
