// Which inputs are read as COFF objects, which COFF objects are refused with a
// message that says why, and malformed COFF, which is invalid input like any
// malformed module.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "archive/archive.h"
#include "coff/object_kind.h"
#include "coff/refusals.h"
#include "coff/translate_coff.h"
#include "bytes/failure.h"
#include "support/coff_builder.h"
#include "support/files.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

void set_u16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    const Bytes field = u16(value);
    std::copy(field.begin(), field.end(), bytes.begin() + static_cast<long>(at));
}
void set_u32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    const Bytes field = u32(value);
    std::copy(field.begin(), field.end(), bytes.begin() + static_cast<long>(at));
}
// Reads a little-endian value back. The top byte is widened first because a byte of 0x80 or more
// shifted by 24 would reach the sign bit of an int; the other three fit after their shifts. The
// caller must keep `at` + 4 within the object.
std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// Holds only when the text on standard error is exactly `message`, the status is the one
// failure_status gives for that text, and no output was produced. On a mismatch the actual status
// and text go into the report, with PrintToString making line ends visible.
testing::AssertionResult fails_with(const ConversionOutcome& outcome, const std::string& message) {
    if (outcome.standard_error == message && outcome.status == failure_status(message) &&
        outcome.output.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << outcome.status << ", standard error "
                                       << testing::PrintToString(outcome.standard_error);
}

// Both layouts are tried because the machine field lies at offset 0 of the ordinary header but at
// offset 6 of the large one, behind its two signature words and version.
TEST(CoffInput, ObjectsForOtherProcessorsAreRefusedWithTheirOwnMessage) {
    for (const std::uint16_t machine : {0x8664, 0x01C4, 0xAA64}) {
        SCOPED_TRACE(machine);
        CoffBuilder coff;
        coff.machine = machine;
        coff.section(".text", kCoffCode, {0xC3});
        EXPECT_TRUE(fails_with(convert(coff.build()), coff::kOtherProcessorMessage));
        EXPECT_TRUE(fails_with(convert(coff.build_bigobj()), coff::kOtherProcessorMessage));
    }
}

TEST(CoffInput, WholeProgramOptimisationObjectsAreRefusedWithTheirOwnMessage) {
    // An anonymous header with the class id of such objects; they hold no machine code.
    const Bytes object = cat({u16(0), u16(0xFFFF), u16(1), u16(0x014C), u32(0),
                              {0x38, 0xFE, 0xB3, 0x0C, 0xA5, 0xD9, 0xAB, 0x4D, 0xAC, 0x9B, 0xD6, 0xB6,
                               0x22, 0x26, 0x53, 0xC2},
                              u32(16), Bytes(16, 0)});
    EXPECT_TRUE(fails_with(convert(object), coff::kWholeProgramMessage));
}

// An empty optional, and not a failure, is how translate_coff says that the bytes are no COFF
// object, which leaves them to be read as OMF. Two types of header record are tried, each closed
// by a module end record.
TEST(CoffInput, OmfModulesAreReadAsOmf) {
    for (const std::uint8_t header : {0x80, 0x82}) {
        const Bytes omf = cat({record(header, name("t.c")), record(0x8A, {0x00})});
        EXPECT_FALSE(translate_coff(omf.data(), omf.size()).has_value());
    }
}

// Even with nothing to carry, the module needs its name list and the group: GRPDEF takes name 2,
// FLAT, so the empty name must stay in front of it. No .file symbol exists, so the header falls
// back to the name of the input.
TEST(CoffInput, AnObjectWithNoSectionsConverts) {
    const ConversionOutcome outcome = convert(CoffBuilder().build());
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(records_of(outcome.output),
              recs({record(0x80, name("input.obj")), record(0x96, cat({name(""), name("FLAT")})),
                    record(0x9A, {0x02}), record(0x8A, {0x00})}));
}

TEST(CoffInput, TheCommandLineConvertsCoffObjects) {
    const std::filesystem::path folder = fresh_folder("coff");
    const Bytes object = read_fixture("coff/constructs.clang.obj");
    write_file(folder / "constructs.obj", object);
    const BinaryRun run = run_kavro({"constructs.obj", "out.obj"}, folder.string());
    EXPECT_EQ(run.status, 0) << run.standard_error;
    const ConversionOutcome expected = convert(object);
    EXPECT_EQ(read_file(folder / "out.obj"), expected.output);
    EXPECT_EQ(run.standard_output, expected.standard_output);
    std::filesystem::remove_all(folder);
}

// A well-formed object to spoil: .text (16 bytes, a DIR32 at 1 to _x) and .data
// (8 bytes); symbols: the section symbol of .text with its auxiliary record, _x,
// _main in .text, and a public in .data whose name is in the string table.
constexpr std::size_t kSectionTable = 20;
constexpr std::size_t kText = kSectionTable;
constexpr std::size_t kData = kSectionTable + 40;
// Fields of a section header.
constexpr std::size_t kName = 0, kAddress = 12, kSize = 16, kRawData = 20, kRelocations = 24,
                      kRelocationCount = 32, kCharacteristics = 36;

// The order of these calls fixes the symbol indexes that the cases below rely on: 0 is the section
// symbol of .text, 1 its auxiliary record, 2 _x, 3 _main and 4 the long public name, whose record
// is therefore the last before the string table.
Bytes valid_object() {
    CoffBuilder coff;
    const std::int32_t text = coff.section(".text", kCoffCode, Bytes(16, 0x90));
    const std::int32_t data = coff.section(".data", kCoffData, Bytes(8));
    coff.section_symbol(text);
    coff.relocate(text, 1, coff.external("_x"), kDir32);
    coff.external("_main", 0, text);
    coff.external("_a_long_public_name", 0, data);
    return coff.build();
}

struct Spoiled {
    std::size_t symbols;  // position of the symbol table
    std::size_t strings;  // position of the string table
    std::size_t relocation;
};

// Finds the tables from the header fields: the symbol table's position at 8, its record count at
// 12, and 18 bytes for each record. With the 5 records of valid_object the string table begins 90
// bytes after the symbols. The fields read here must still be intact, so a case calls this before
// it damages one of them.
Spoiled where(const Bytes& object) {
    const std::size_t symbols = u32_at(object, 8);
    return Spoiled{symbols, symbols + 18 * u32_at(object, 12), u32_at(object, kText + kRelocations)};
}

struct MalformedCase {
    const char* what;
    std::function<void(Bytes&)> spoil;
};

TEST(CoffInput, MalformedObjectsAreInvalidInput) {
    // Several cases count back from the string table, since the last symbol record ends there: its
    // final byte is the auxiliary count, and 14 bytes before the end is the string offset of its
    // long name. Offset 2 there falls within the table's own 4-byte size. A relocation moved to 13
    // would cover bytes 13 to 16 of a 16-byte section, and a section address of 4 puts the one at
    // 1 before the start.
    const MalformedCase cases[] = {
        {"a header cut short", [](Bytes& o) { o.resize(12); }},
        {"more sections than the file holds", [](Bytes& o) { set_u16(o, 2, 1000); }},
        {"an optional header past the end", [](Bytes& o) { set_u16(o, 16, 0xF000); }},
        {"section bytes past the end", [](Bytes& o) { set_u32(o, kData + kSize, 0x10000); }},
        {"section bytes from past the end", [](Bytes& o) { set_u32(o, kData + kRawData, static_cast<std::uint32_t>(o.size())); }},
        {"relocations past the end", [](Bytes& o) { set_u16(o, kText + kRelocationCount, 5000); }},
        {"more relocations than the file holds, by the overflow count",
         [](Bytes& o) {
             // The 16-bit count cannot exceed 0xFFFF, so with that value and the flag 0x01000000
             // the real count is in the address field of the first relocation. 0x100000 records of
             // 10 bytes would need 10 MiB.
             set_u16(o, kText + kRelocationCount, 0xFFFF);
             set_u32(o, kText + kCharacteristics, 0x01000000 | kCoffCode);
             set_u32(o, where(o).relocation, 0x100000);
         }},
        {"symbols past the end", [](Bytes& o) { set_u32(o, 12, 1000); }},
        {"a symbol table from past the end", [](Bytes& o) { set_u32(o, 8, 0xFFFFFFF0); }},
        {"a string table longer than the file", [](Bytes& o) { set_u32(o, where(o).strings, 0x10000); }},
        {"a string table cut short", [](Bytes& o) { o.resize(where(o).strings + 2); }},
        {"auxiliary records past the table", [](Bytes& o) { o[where(o).strings - 1] = 3; }},
        {"a name past the string table", [](Bytes& o) { set_u32(o, where(o).strings - 18 + 4, 0x1000); }},
        {"a name inside the string table's size", [](Bytes& o) { set_u32(o, where(o).strings - 18 + 4, 2); }},
        {"a last name with no end", [](Bytes& o) { o.back() = 'x'; }},
        {"a section name past the string table",
         [](Bytes& o) { std::copy_n("/999\0\0\0", 8, o.begin() + kData + kName); }},
        {"a section name that is no offset", [](Bytes& o) { std::copy_n("/12a\0\0\0", 8, o.begin() + kData + kName); }},
        {"a section name of a slash alone", [](Bytes& o) { std::copy_n("/\0\0\0\0\0\0", 8, o.begin() + kData + kName); }},
        {"section bytes over the section table", [](Bytes& o) { set_u32(o, kData + kRawData, kSectionTable); }},
        {"two sections on the same bytes",
         [](Bytes& o) { set_u32(o, kData + kRawData, u32_at(o, kText + kRawData)); }},
        {"relocations over section bytes",
         [](Bytes& o) { set_u32(o, kText + kRelocations, u32_at(o, kText + kRawData)); }},
        {"section bytes over the symbol table", [](Bytes& o) { set_u32(o, kData + kRawData, static_cast<std::uint32_t>(where(o).symbols)); }},
        {"a relocation outside its section", [](Bytes& o) { set_u32(o, where(o).relocation, 13); }},
        {"a relocation before its section's address", [](Bytes& o) { set_u32(o, kText + kAddress, 4); }},
        {"a relocation to a symbol past the table", [](Bytes& o) { set_u32(o, where(o).relocation + 4, 99); }},
        {"a relocation to an auxiliary record", [](Bytes& o) { set_u32(o, where(o).relocation + 4, 1); }},
        {"a relocation to a symbol of a section that does not exist",
         [](Bytes& o) { set_u16(o, where(o).symbols + 2 * 18 + 12, 9); }},
        {"an alignment field of 15", [](Bytes& o) { set_u32(o, kText + kCharacteristics, kCoffCode | 0x00F00000); }},
        {"a COMDAT without its section definition",
         [](Bytes& o) { set_u32(o, kData + kCharacteristics, kCoffData | kCoffComdat); }},
        {"a COMDAT of an unknown selection",
         [](Bytes& o) {
             // Record 0 is the section symbol of .text and record 1 its section definition, whose
             // byte 14 is the selection. The case before uses .data because that section has no
             // section symbol at all.
             set_u32(o, kText + kCharacteristics, kCoffCode | kCoffComdat);
             o[where(o).symbols + 18 + 14] = 9;
         }},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes object = valid_object();
        // Shows that the undamaged object converts, so the failure expected below can only come
        // from the change made by this case. Each case damages a fresh copy.
        ASSERT_EQ(convert(object).status, 0);
        c.spoil(object);
        EXPECT_TRUE(is_invalid_input_failure(convert(object)));
    }
}

TEST(CoffInput, WellFormedObjectsTheDelphiLinkerCannotTakeAreRefusedWithWhy) {
    const auto code = [](std::string type, std::string offset) {
        return "KAVRO: Section \".text\" holds a " + type + " relocation at " + offset +
               ", which the Delphi linker cannot apply.\n";
    };
    const auto thread_local_reads = [](std::string type) {
        return "KAVRO: Section \".text\" reads thread-local variables (a " + type +
               " relocation at 0x1), which the Delphi linker cannot link; declare them threadvar in Pascal.\n";
    };
    struct Case {
        std::uint16_t type;  // of the relocation at 1 in .text
        std::string message;
    };
    const Case cases[] = {
        {0x0B, thread_local_reads("SECREL")}, {0x0A, thread_local_reads("SECTION")},
        {0x07, code("DIR32NB", "0x1")},       {0x01, code("DIR16", "0x1")},
        {0x02, code("REL16", "0x1")},         {0x09, code("SEG12", "0x1")},
        {0x0C, code("TOKEN", "0x1")},         {0x00, code("ABSOLUTE", "0x1")},
        {0x15, code("type 0x15", "0x1")},     {0xABCD, code("type 0xabcd", "0x1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Bytes object = valid_object();
        // A relocation record is 10 bytes: address, symbol index, then the type at 8. Only the
        // type changes, so the place and the target stay valid.
        set_u16(object, where(object).relocation + 8, c.type);
        EXPECT_TRUE(fails_with(convert(object), c.message));
    }

    // Outside code, section-relative relocations are not told as thread-local reads.
    CoffBuilder coff;
    // The field at 0x1C fills the last four of the 0x20 bytes, so it is in bounds and its type is
    // the sole reason to refuse it.
    const std::int32_t data = coff.section(".data", kCoffData, Bytes(0x20));
    coff.relocate(data, 0x1C, coff.external("_x"), 0x0B);
    EXPECT_TRUE(fails_with(convert(coff.build()),
                           "KAVRO: Section \".data\" holds a SECREL relocation at 0x1c, which the Delphi "
                           "linker cannot apply.\n"));

    // 512 is the first power of two above the OMF limit of 256, and 8192 is the largest alignment
    // a COFF section can ask for.
    for (const std::uint32_t alignment : {512u, 8192u}) {
        Bytes object = valid_object();
        set_u32(object, kText + kCharacteristics, coff_aligned(kCoffCode, alignment));
        EXPECT_TRUE(fails_with(convert(object), "KAVRO: Section \".text\" asks for " + std::to_string(alignment) +
                                                    "-byte alignment; OMF segments align to at most 256 bytes.\n"));
    }
    // A section that is left out may ask for anything.
    Bytes debug_aligned = valid_object();
    // The removal flag drops .data even though a public is defined in it; the alignment of 8192
    // that was refused for .text is then never needed.
    set_u32(debug_aligned, kData + kCharacteristics, coff_aligned(kCoffData, 8192) | kCoffRemove);
    EXPECT_EQ(convert(debug_aligned).status, 0);
}

TEST(CoffInput, CompiledObjectsTheDelphiLinkerCannotTakeAreRefusedWithWhy) {
    const std::string resource = coff::kCompiledResourceMessage;
    struct Case {
        const char* fixture;
        std::string message;
    };
    const Case cases[] = {
        {"tls-reads.clang",
         "KAVRO: Section \".text\" reads thread-local variables (a SECREL relocation at 0x11), which the "
         "Delphi linker cannot link; declare them threadvar in Pascal.\n"},
        {"version.windres", resource},
        {"version.cvtres", resource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const Bytes object = read_fixture(std::string("coff/") + c.fixture + ".obj");
        ASSERT_FALSE(object.empty());
        EXPECT_TRUE(fails_with(convert(object), c.message));
    }
}

// Every member of the import libraries of both forms that the librarians wrote
// for tests/fixtures/coff/demo.def, converted on its own: each is refused as a
// member, naming the DLL where the member itself holds its name.
TEST(CoffInput, MembersOfImportLibrariesAreRefusedWithTheirOwnMessage) {
    const auto refusal = [](std::string dll) {
        return "KAVRO: The input is an import library member" + (dll.empty() ? "" : " for \"" + dll + "\"") +
               "; declare its functions external in Pascal instead, or give its library with /L.\n";
    };
    struct Case {
        const char* library;
        std::vector<std::string> dlls;  // per member, in file order: the DLL each one names
    };
    const Case cases[] = {
        // The tail, which holds the name; the descriptor, which refers to the
        // tail; two exports, which refer to the descriptor.
        {"demo.gnu.a", {"demo.dll", "", "", ""}},
        // The descriptor, the null descriptor, the null thunk, two short imports.
        {"demo.llvm.lib", {"demo.dll", "", "", "demo.dll", "demo.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const Bytes library = read_fixture(std::string("coff/") + c.library);
        ASSERT_FALSE(library.empty());
        const archive::Archive archive = archive::read_archive(library.data(), library.size());
        // The members are matched to `dlls` by position, so a different count must end the test
        // before the loop indexes either list.
        ASSERT_EQ(archive.members.size(), c.dlls.size());
        for (std::size_t m = 0; m < c.dlls.size(); ++m) {
            SCOPED_TRACE(archive.members[m].name);
            const archive::Member& member = archive.members[m];
            EXPECT_TRUE(fails_with(convert(Bytes(member.data, member.data + member.size)), refusal(c.dlls[m])));
        }
    }
}

struct BuiltCase {
    const char* what;
    std::function<void(CoffBuilder&)> build;
};

TEST(CoffInput, ObjectsThatCannotBeTranslatedAreInvalidInput) {
    const BuiltCase cases[] = {
        {"a relocation in uninitialised data",
         [](CoffBuilder& c) { c.relocate(c.bss(".bss", kCoffBss, 8), 0, c.external("_x"), kDir32); }},
        {"a self-relative relocation to an absolute symbol",
         [](CoffBuilder& c) {
             // Section number -1 makes _abs absolute. A plain 32-bit field could simply store its
             // value, but the distance from this code to a fixed address depends on where the code
             // is placed, and there is no segment to name as the target.
             c.relocate(c.section(".text", kCoffCode, Bytes(8)), 0, c.external("_abs", 5, -1), kRel32);
         }},
        {"a relocation into debugging information",
         [](CoffBuilder& c) {
             const std::int32_t debug = c.section(".debug$S", 0x42100040, Bytes(8));
             c.relocate(c.section(".data", kCoffData, Bytes(8)), 0, c.section_symbol(debug), kDir32);
         }},
        {"two relocations that share bytes",
         [](CoffBuilder& c) {
             const std::int32_t data = c.section(".data", kCoffData, Bytes(8));
             const std::uint32_t x = c.external("_x");
             // The two fields cover bytes 4 to 7 and 2 to 5, so both claim 4 and 5. The higher
             // offset comes first, so the check cannot count on sorted relocations.
             c.relocate(data, 4, x, kDir32);
             c.relocate(data, 2, x, kDir32);
         }},
        {"a COMDAT without a section definition",
         [](CoffBuilder& c) { c.external("_f", 0, c.section(".text$x", kCoffCode | kCoffComdat, Bytes(4))); }},
        {"a COMDAT of selection 0",
         [](CoffBuilder& c) {
             const std::int32_t s = c.section(".text$x", kCoffCode | kCoffComdat, Bytes(4));
             c.section_symbol(s, 0);
             c.external("_f", 0, s);
         }},
        {"associative COMDATs in a cycle",
         [](CoffBuilder& c) {
             // Selection 5 ties a section to the one whose number it gives, so `a` depends on `b`
             // and `b` on `a`. Following the links must end even though neither reaches a section
             // that stands by itself.
             const std::int32_t a = c.section(".rdata$a", kCoffReadOnly | kCoffComdat, Bytes(4));
             const std::int32_t b = c.section(".rdata$b", kCoffReadOnly | kCoffComdat, Bytes(4));
             c.section_symbol(a, 5, static_cast<std::uint32_t>(b));
             c.section_symbol(b, 5, static_cast<std::uint32_t>(a));
         }},
        {"an associative COMDAT of no section",
         [](CoffBuilder& c) {
             c.section_symbol(c.section(".rdata$a", kCoffReadOnly | kCoffComdat, Bytes(4)), 5, 7);
         }},
        {"a segment longer than 4 GiB",
         [](CoffBuilder& c) {
             // Both go into the segment named before the $, and 0xC0000000 twice makes
             // 0x180000000, beyond a 32-bit length. Uninitialised sections store no bytes, so the
             // object itself stays small.
             c.bss(".bss", kCoffBss, 0xC0000000);
             c.bss(".bss$b", kCoffBss, 0xC0000000);
         }},
        {"more segments than an index holds",
         [](CoffBuilder& c) {
             // An OMF index has 15 bits and ends at 0x7FFF. The names all differ, so 0x8000
             // sections need as many segments, one more than can be numbered.
             for (int k = 0; k < 0x8000; ++k) c.bss(".s" + std::to_string(k), kCoffBss, 1);
         }},
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoffBuilder coff;
        c.build(coff);
        EXPECT_TRUE(is_invalid_input_failure(convert(coff.build())));
    }
}

TEST(CoffInput, AnonymousHeadersOfOtherKindsAreInvalidInput) {
    // An import descriptor (version 0), and a large-layout header cut short.
    const Bytes import_object = cat({u16(0), u16(0xFFFF), u16(0), u16(0x014C), u32(0), u32(8), u16(0), u16(0),
                                     Bytes(12, 0)});
    EXPECT_TRUE(is_invalid_input_failure(convert(import_object)));
    Bytes bigobj = CoffBuilder().build_bigobj();
    // 40 bytes take in the signature and the class id but not the whole 56-byte header, so the
    // layout can be recognised while the fields after the id are cut off.
    bigobj.resize(40);
    EXPECT_TRUE(is_invalid_input_failure(convert(bigobj)));
}

}  // namespace
}  // namespace kavro::test
