/*
 * Feeds COMDEF (0xB0) and LCOMDEF (0xB8) records to the converter and checks the two ways a
 * communal can go. If its data type is the index of a segment, it gets space at the end of that
 * segment and an EXTDEF with a PUBDEF; other nonzero types tested give an EXTDEF and a Pascal
 * declaration on standard output. Either way it takes the next external index, which is also its
 * index in the placement table. The tests of single records set up a PlacementRun and compare its
 * output and state after run(); the last ones convert whole modules, up to one where data, a
 * public and a fixup address a placed communal.
 */
#include <gtest/gtest.h>

#include "data/data_records.h"
#include "data/placement_run.h"
#include "bytes/failure.h"
#include "support/files.h"

namespace kavro::test {
namespace {

// Data types that name no segment, so that the communal is declared in Pascal. A near one has a
// single length field; a far one has two, the number of elements and the size of an element.
constexpr std::uint8_t kNear = 0x62;
constexpr std::uint8_t kFar = 0x61;

// `length` holds the bytes of the field as encoded, not a number, so that tests can pass any
// encoding, a cut-off one, or the two fields of a far communal.
Bytes communal(std::string_view text, std::uint8_t data_type, const Bytes& length,
               std::uint16_t type_index = 0) {
    return cat({name(text), index(type_index), {data_type}, length});
}
Bytes pubdef(std::uint16_t segment, std::string_view text, std::uint32_t offset,
             std::uint16_t type_index = 0) {
    return pubdef1(0, segment, text, offset, type_index);
}

// Segment 2 has 0x20 bytes: a takes 6 from there, b follows at 0x26 with 10, and the segment ends
// at 0x30. The table is read by external index, so a is entry 1 and b entry 2.
TEST(Comdef, PlacedCommunalsFollowEachOtherAtTheDeclaredLength) {
    PlacementRun run;
    run.segments({0x40, 0x20});
    ASSERT_EQ(run.run(record(0xB0, cat({communal("a", 2, {6}, 3), communal("b", 2, {10})}))), "");

    EXPECT_EQ(run.output(),
              recs({extdef1("a", 3), pubdef(2, "a", 0x20, 3), extdef1("b"), pubdef(2, "b", 0x26)}));
    const auto& entries = run.state().placements.entries;
    EXPECT_EQ(entries[1].segment, 2);
    EXPECT_EQ(entries[1].base_offset, 0x20u);
    EXPECT_EQ(entries[2].segment, 2);
    EXPECT_EQ(entries[2].base_offset, 0x26u);
    EXPECT_EQ(entries[1].bytes_placed + entries[2].bytes_placed, 0u);

    // The SEGDEF already written grows; its checksum no longer holds and becomes 0.
    EXPECT_EQ(run.declared(2), 0x30u);
    EXPECT_EQ(run.segdef_checksum(2), 0);
    EXPECT_EQ(run.declared(1), 0x40u);
    EXPECT_EQ(run.segdef_checksum(1), kSegdefChecksum);
    EXPECT_EQ(run.standard_output(), "");
}

TEST(Comdef, CommunalLengthEncodings) {
    struct Case {
        Bytes length;
        const char* printed;
    };
    // A first byte of 0x81, 0x84 or 0x88 announces 2, 3 or 4 bytes, lowest first: 84 56 34 12 is
    // 0x123456. The other first bytes here are the length themselves, 0x80, 0x85 and 0xFF among
    // them.
    const Case cases[] = {
        {{0x00}, "0"},
        {{0x80}, "80"},
        {{0x85}, "85"},
        {{0xFF}, "FF"},
        {{0x81, 0x00, 0x01}, "100"},
        {{0x84, 0x00, 0x00, 0x01}, "10000"},
        {{0x84, 0x56, 0x34, 0x12}, "123456"},
        {{0x88, 0x78, 0x56, 0x34, 0x12}, "12345678"},
        {{0x88, 0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        PlacementRun run;
        // The entry after it shows that exactly the length field was consumed.
        ASSERT_EQ(
            run.run(record(0xB0, cat({communal("v", kNear, c.length), communal("w", kNear, {1})}))),
            "");
        EXPECT_EQ(run.standard_output(), std::string("var v : array[1..$") + c.printed +
                                             "] of Byte;\nvar w : array[1..$1] of Byte;\n");
        EXPECT_EQ(run.output(), recs({extdef1("v"), extdef1("w")}));
    }
}

// A length cut to 16 bits would be 0 and put both names at 0x10. Taken whole, 0x10000 bytes from
// 0x10 put next at 0x10010, and its 0x100 bytes end the segment at 0x10110.
TEST(Comdef, PlacedCommunalTakesTheWholeLength) {
    PlacementRun run;
    run.segments({0x10});
    ASSERT_EQ(run.run(record(0xB0, cat({communal("big", 1, {0x84, 0x00, 0x00, 0x01}),
                                        communal("next", 1, {0x81, 0x00, 0x01})}))),
              "");
    EXPECT_EQ(run.output(), recs({extdef1("big"), pubdef(1, "big", 0x10), extdef1("next"),
                                  pubdef(1, "next", 0x10010)}));
    EXPECT_EQ(run.declared(1), 0x10110u);
}

// Types 0x60 and 0xFF are declared like a near communal, each with one length field. A length of 0
// still gets its declaration, and the type index 5 goes into the EXTDEF only.
TEST(Comdef, PrintedCommunalDeclarations) {
    PlacementRun run;
    ASSERT_EQ(run.run(record(0xB0, cat({communal("counter", kNear, {0x81, 0x00, 0x01}, 5),
                                        communal("empty", 0x60, {0x00}),
                                        communal("page", 0xFF, {0x81, 0x00, 0x10})}))),
              "");
    EXPECT_EQ(run.standard_output(),
              "var counter : array[1..$100] of Byte;\n"
              "var empty : array[1..$0] of Byte;\n"
              "var page : array[1..$1000] of Byte;\n");
    EXPECT_EQ(run.output(), recs({extdef1("counter", 5), extdef1("empty"), extdef1("page")}));
    // Segment 0 in the table marks an external that has no place in a segment.
    EXPECT_EQ(run.state().placements.entries[1].segment, 0);
}

TEST(Comdef, DeclarationEndsAtAZeroByteInTheName) {
    PlacementRun run;
    // The string_view is given its length because it would otherwise end at the zero byte itself.
    // The printed name stops there, while the EXTDEF keeps all five bytes.
    ASSERT_EQ(run.run(record(0xB0, communal(std::string_view("ab\0cd", 5), kNear, {4}))), "");
    EXPECT_EQ(run.standard_output(), "var ab : array[1..$4] of Byte;\n");
    EXPECT_EQ(run.output(), recs({extdef1(std::string_view("ab\0cd", 5))}));
}

// 0x81 0x00 0x01 is 0x100 elements and 0x0C the size of each, which makes 0xC00 bytes. The
// communal after it would be misread if the second field were left unread.
TEST(Comdef, FarCommunalSizeIsElementsTimesElementSize) {
    PlacementRun run;
    ASSERT_EQ(run.run(record(0xB0, cat({communal("table", kFar, {0x81, 0x00, 0x01, 0x0C}),
                                        communal("after", kNear, {2})}))),
              "");
    EXPECT_EQ(run.standard_output(),
              "var table : array[1..$C00] of Byte;\nvar after : array[1..$2] of Byte;\n");
    EXPECT_EQ(run.output(), recs({extdef1("table"), extdef1("after")}));
}

TEST(Comdef, EmptyRecordWritesNothing) {
    PlacementRun run;
    ASSERT_EQ(run.run(record(0xB0, {})), "");
    EXPECT_TRUE(run.output().empty());
    EXPECT_EQ(run.state().externals.count(), 0u);
}

TEST(Comdef, CommunalsTakeTheNextExternalIndices) {
    // Two externals defined before, by an EXTDEF.
    PlacementRun run;
    // With two externals before them, p, q and r become 3, 4 and 5. The printed q uses up an index
    // like the placed ones; without that, r and later references by index would be off by one.
    run.segments({0, 0x8}).externals_before(2);
    ASSERT_EQ(run.run(record(0xB0, cat({communal("p", 2, {4}), communal("q", kNear, {4}),
                                        communal("r", 1, {4})}))),
              "");
    const auto& entries = run.state().placements.entries;
    EXPECT_EQ(run.state().externals.count(), 5u);
    EXPECT_EQ(entries[3].segment, 2);
    EXPECT_EQ(entries[3].base_offset, 0x8u);
    EXPECT_EQ(entries[4].segment, 0);
    EXPECT_EQ(entries[5].segment, 1);
    EXPECT_EQ(entries[5].base_offset, 0u);
    EXPECT_EQ(entries[2].segment, 0);
}

TEST(Comdef, NamesOfPlacedAndPrintedCommunalsGoThroughTheirTables) {
    // /CP for placed, /CE for printed; a name no entry replaces is undecorated.
    PlacementRun run;
    // Both tables hold the same name with different replacements, so the output shows which table
    // was asked.
    run.segments({0}).options({"/CP_xx=placed", "/CE_xx=printed"});
    ASSERT_EQ(
        run.run(cat({record(0xB0, cat({communal("_xx", 1, {1}), communal("_xx", kNear, {1}),
                                       communal("_yy", 1, {1})})),
                     record(0xB8, cat({communal("_xx", kNear, {1}), communal("_yy", 1, {1})})),
                     record(0xB0, communal("_zz", kNear, {1}))})),
        "");
    EXPECT_EQ(run.output(), recs({extdef1("placed"), pubdef(1, "placed", 0), extdef1("printed"),
                                  extdef1("yy"), pubdef(1, "yy", 1),
                                  // LCOMDEF: the tables apply, undecoration does not,
                                  // and the records are the global ones.
                                  extdef1("printed"), extdef1("_yy"), pubdef(1, "_yy", 2),
                                  // the local-record flag ended with the LCOMDEF
                                  extdef1("zz")}));
    EXPECT_EQ(run.standard_output(),
              "var printed : array[1..$1] of Byte;\nvar printed : array[1..$1] of Byte;\n"
              "var zz : array[1..$1] of Byte;\n");
    // Only the first communal, a placed _xx, matches the /CP entry. The /CE entry is matched by
    // the near _xx of the COMDEF and again by that of the LCOMDEF.
    EXPECT_EQ(run.state().options.public_changes.entries()[0].hits, 1);
    EXPECT_EQ(run.state().options.external_changes.entries()[0].hits, 2);
}

TEST(Comdef, InvalidCommunals) {
    struct Case {
        const char* what;
        Bytes contents;
    };
    // Two segments are defined, so data type 3 is the first without one. The name announces 5
    // characters and has 2; the length field 0x88 announces 4 bytes and has 2. The last case
    // multiplies 0x10000 by 0x10000, which is 0x100000000, the first value that needs more than 32
    // bits.
    const Case cases[] = {
        {"data type 0", communal("a", 0, {4})},
        {"segment no SEGDEF defined", communal("a", 3, {4})},
        {"name past the checksum", {0x05, 'a', 'b'}},
        {"type index past the checksum", name("a")},
        {"data type past the checksum", cat({name("a"), {0x00}})},
        {"length field past the checksum", communal("a", kNear, {0x88, 0x01, 0x02})},
        {"far element size missing", communal("a", kFar, {0x10})},
        {"far size above 32 bits",
         communal("a", kFar, {0x88, 0x00, 0x00, 0x01, 0x00, 0x88, 0x00, 0x00, 0x01, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacementRun run;
        run.segments({0, 0});
        EXPECT_EQ(run.run(record(0xB0, c.contents)), kInvalidInputMessage);
    }
}

TEST(Comdef, PlacedCommunalBeyondThePlacementTableIsInvalid) {
    PlacementRun last;
    // The communal becomes external 8191, the highest index for which a placement is accepted.
    last.segments({0}).externals_before(8190);
    ASSERT_EQ(last.run(record(0xB0, communal("a", 1, {4}))), "");
    EXPECT_EQ(last.state().placements.entries[8191].segment, 1);

    PlacementRun beyond;
    // One more external before it makes the communal number 8192, which is refused rather than
    // written past the table.
    beyond.segments({0}).externals_before(8191);
    EXPECT_EQ(beyond.run(record(0xB0, communal("a", 1, {4}))), kInvalidInputMessage);
}

// An assembler writes `common name size` as a FAR communal: size elements of 1 byte.
TEST(Comdef, AssembledModuleDeclaresItsFarCommunals) {
    const Bytes input = read_fixture("mixed.obj");
    ASSERT_FALSE(input.empty()) << "fixture missing";
    const ConversionOutcome outcome = convert(input);
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_output,
              "var shared_buffer : array[1..$100] of Byte;\n"
              "var flags : array[1..$6] of Byte;\n");
    // Each COMDEF is replaced by the records made from it, so no record of type 0xB0 may be left.
    for (const Rec& r : records_of(outcome.output)) EXPECT_NE(r.type, 0xB0);
}

// With /C+ the names keep their underscores, the near _a is not declared on standard output, and
// _b passes although the module lists no SEGDEF for its segment 1.
TEST(Comdef, ChangeNamesOnlyCopiesComdefAndLcomdef) {
    const Bytes input = module({record(0xB0, communal("_a", kNear, {4}), 0x77),
                                record(0xB8, communal("_b", 1, {4}), 0x66)});
    const ConversionOutcome outcome = convert(input, {"/C+"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.output, input);
    EXPECT_EQ(outcome.standard_output, "");
}

// A whole module: the data, the public and the fixup that address a placed communal
// through its pseudo segment index all land at the communal's place in its segment.
TEST(Comdef, ModuleAddressesAPlacedCommunalThroughItsPseudoSegmentIndex) {
    // Name 1 is the empty one, so CODE, DATA and hello are 2, 3 and 4. The two SEGDEFs use 2 and
    // 3, the COMDAT uses 4.
    const Bytes lnames = cat({name(""), name("CODE"), name("DATA"), name("hello")});
    const Bytes code_segdef16 = cat({{0x48}, u16(0x10), {0x02, 0x02, 0x01}});
    const Bytes data_segdef32 = cat({{0xA9}, u32(0x20), {0x03, 0x03, 0x01}});
    // The high bit of the first byte marks a two-byte index: 0x40 and 0x03 are left, which make
    // 0x4003. The communal is external 3 because the EXTDEF has defined a and b before it.
    const Bytes pseudo = {0xC0, 0x03};  // 0x4000 + external 3
    const Bytes input = module({
        record(0x96, lnames),
        record(0x98, code_segdef16, 0x11),
        record(0x99, data_segdef32, 0x22),
        record(0x8C, cat({name("a"), {0x00}, name("b"), {0x00}})),
        record(0xB0, communal("buf", 2, {8})),
        record(0x91, cat({{0x00}, pseudo, name("inner"), u32(4), {0x00}})),
        record(0xA1, cat({{0x01}, u32(0), u32(2)})),
        // Offset32 at offset 0, frame F0 and target T0 both the communal, no displacement
        record(0x9D, cat({{0xE4, 0x00, 0x04}, pseudo, pseudo})),
        record(0xA1, cat({pseudo, u32(2), {0xAA, 0xBB}})),
        record(0xC3, cat({{0x00, 0x03, 0x00}, u32(0), {0x00, 0x04, 0xC3}})),
    });
    const ConversionOutcome outcome = convert(input);
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;

    // buf is placed at 0x20 in segment 2, and each use of the pseudo index becomes segment 2 with
    // 0x20 added: inner at offset 4 goes to 0x24, the value 2 under the fixup becomes 0x22, and
    // the data at offset 2 goes to 0x22 behind 2 bytes of fill. The COMDAT's single byte lengthens
    // segment 1 from 0x10 to 0x11, and its 16-bit SEGDEF is written in the 32-bit form.
    EXPECT_EQ(body_of(outcome),
              recs({
                  record(0x96, lnames),
                  record(0x99, cat({{0x48}, u32(0x11), {0x02, 0x02, 0x01}})),
                  // grown by the communal: the SEGDEF's own checksum would now be wrong
                  record(0x99, cat({{0xA9}, u32(0x28), {0x03, 0x03, 0x01}})),
                  record(0x8C, cat({name("a"), {0x00}, name("b"), {0x00}})),
                  extdef1("buf"),
                  pubdef(2, "buf", 0x20),
                  pubdef(2, "inner", 0x24),
                  ledata32(1, 0, u32(0x22)),
                  record(0x9D, {0xE4, 0x00, 0x04, 0x02, 0x02}),
                  gap_fill(2, 0x20, 2),
                  ledata32(2, 0x22, {0xAA, 0xBB}),
                  pubdef1(0, 1, "hello", 0x10),
                  ledata32(1, 0x10, {0xC3}),
              }));
}

}  // namespace
}  // namespace kavro::test
