// COFF objects that hold only import tables, as librarians write them into import
// libraries: what each says, and ordinary objects, which are not import members.
#include <gtest/gtest.h>

#include <string>

#include "coff/import_member.h"
#include "support/coff_builder.h"
#include "support/failure_of.h"

namespace kavro::test {
namespace {

// Builds the kinds of object found in an import library and checks how read_import_member sorts
// them. There are three outcomes: a member with its role and names, no value for an object that is
// something else, and a failure with kInvalidInputMessage for import tables that contradict
// themselves. The helper functions each return one finished object, and the tests compare the
// fields read from it. Names link the members: an export refers to the head's symbol, and GNU's
// head refers to the symbol that the tail defines for the DLL's name.
constexpr std::uint16_t kDir32Nb = 0x0007;

// Appends the terminating zero, which a reader needs to find the end of the name.
Bytes text_bytes(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// An export member as GNU dlltool writes it: the stub (unless `data`), the
// reference to the head, the cell and lookup entry, the hint and name (or the
// ordinal in the cell).
struct ExportShape {
    std::string name;  // the export's name; empty for one by ordinal
    // Written as the hint before the name, or into the cell itself when the name is empty.
    std::uint16_t ordinal = 0;
    // True leaves .text empty and defines no code symbol, so only the pointer symbol remains.
    bool data = false;
};

Bytes export_member(const ExportShape& shape) {
    CoffBuilder coff;
    // The stub is an indirect jump, FF 25 and a four-byte address, padded with two nops to eight
    // bytes. The address starts at offset 2, where the relocation below is placed.
    const std::int32_t text = coff.section(".text", kCoffCode,
                                           shape.data ? Bytes{} : Bytes{0xFF, 0x25, 0, 0, 0, 0, 0x90, 0x90});
    coff.section(".data", kCoffData, {});
    const std::int32_t link = coff.section(".idata$7", kCoffData, u32(0));
    // The top bit marks an import by ordinal: ordinal 7 gives 0x80000007. A named import starts at
    // zero and gets its value from a relocation.
    const std::uint32_t entry = shape.name.empty() ? 0x80000000u | shape.ordinal : 0;
    const std::int32_t cells = coff.section(".idata$5", kCoffData, u32(entry));
    const std::int32_t lookup = coff.section(".idata$4", kCoffData, u32(entry));
    const std::int32_t names = coff.section(
        ".idata$6", kCoffData, shape.name.empty() ? Bytes{} : cat({u16(shape.ordinal), text_bytes(shape.name)}));
    const std::uint32_t cells_symbol = coff.local(".idata$5", 0, cells);
    const std::uint32_t names_symbol = coff.local(".idata$6", 0, names);
    const std::string base = shape.name.empty() ? "ord" : shape.name;
    if (!shape.data) {
        coff.external("_" + base, 0, text);
        coff.relocate(text, 2, cells_symbol, kDir32);
    }
    coff.external("__imp__" + base, 0, cells);
    // Given no section, so it stays undefined here; this is the name expected in `referenced`.
    const std::uint32_t head = coff.external("__head_libfoo_a");
    coff.relocate(link, 0, head, kDir32Nb);
    // An ordinal entry is already complete, and a relocation would add an address to it.
    if (!shape.name.empty()) {
        coff.relocate(cells, 0, names_symbol, kDir32Nb);
        coff.relocate(lookup, 0, names_symbol, kDir32Nb);
    }
    return coff.build();
}

// GNU's head: the descriptor, whose name field refers to the tail's name symbol.
Bytes gnu_head() {
    CoffBuilder coff;
    coff.section(".text", kCoffCode, {});
    const std::int32_t descriptor = coff.section(".idata$2", kCoffData, Bytes(20, 0));
    coff.external("__head_libfoo_a", 0, descriptor);
    // Offset 12 is the name field of the 20-byte import descriptor. Its symbol is undefined here,
    // so the DLL's name can't be read from this object and `dll` stays empty.
    coff.relocate(descriptor, 12, coff.external("__libfoo_a_iname"), kDir32Nb);
    return coff.build();
}

// GNU's tail: the null entries and the DLL's name.
Bytes gnu_tail() {
    CoffBuilder coff;
    coff.section(".idata$4", kCoffData, u32(0));
    coff.section(".idata$5", kCoffData, u32(0));
    // The same section name carries the four-byte link to the head in export_member, so the name
    // alone doesn't tell which of the two it holds.
    const std::int32_t name = coff.section(".idata$7", kCoffData, text_bytes("FOO.dll"));
    coff.external("__libfoo_a_iname", 0, name);
    return coff.build();
}

// The descriptor that Microsoft's and LLVM's librarians write, with the DLL's name.
Bytes holding_descriptor() {
    CoffBuilder coff;
    const std::int32_t descriptor = coff.section(".idata$2", kCoffData, Bytes(20, 0));
    const std::int32_t name = coff.section(".idata$6", kCoffData, text_bytes("foo.dll"));
    coff.external("__IMPORT_DESCRIPTOR_foo", 0, descriptor);
    // The symbol is defined in this object, so the reader can follow it to "foo.dll", and
    // `referenced` stays empty.
    coff.relocate(descriptor, 12, coff.local(".idata$6", 0, name), kDir32Nb);
    coff.external("__NULL_IMPORT_DESCRIPTOR");
    return coff.build();
}

Bytes null_thunk() {
    CoffBuilder coff;
    const std::int32_t cells = coff.section(".idata$5", kCoffData, u32(0));
    coff.section(".idata$4", kCoffData, u32(0));
    // The literal is split because "f" is a hexadecimal digit and would otherwise be taken into
    // the \x7f escape.
    coff.external("\x7f" "foo_NULL_THUNK_DATA", 0, cells);
    return coff.build();
}

// A cell that holds an ordinal under a public not named as a pointer cell.
Bytes unnamed_cell() {
    CoffBuilder coff;
    // The ordinal bit is set, yet the test expects a terminator with ordinal 0: without an
    // "__imp_" name the cell doesn't count as an export.
    const std::int32_t cells = coff.section(".idata$5", kCoffData, u32(0x80000001));
    coff.external("cell", 0, cells);
    return coff.build();
}

using coff::ImportMemberRole;

struct Expected {
    ImportMemberRole role;
    // The cases fill these by position, so a change in order must be made in every case as well.
    std::string dll, defined, referenced, code, pointer, export_name;
    std::uint16_t ordinal;
    bool by_ordinal;
};

TEST(ImportMember, EachMemberOfAnImportLibrarySaysItsPart) {
    const struct {
        const char* what;
        Bytes object;
        Expected expected;
    } cases[] = {
        {"routine", export_member({"Sleep@4", 5, false}),
         {ImportMemberRole::export_entry, "", "", "__head_libfoo_a", "_Sleep@4", "__imp__Sleep@4",
          "Sleep@4", 5, false}},
        {"data", export_member({"_iob", 9, true}),
         {ImportMemberRole::export_entry, "", "", "__head_libfoo_a", "", "__imp___iob", "_iob", 9,
          false}},
        {"by ordinal", export_member({"", 7, false}),
         {ImportMemberRole::export_entry, "", "", "__head_libfoo_a", "_ord", "__imp__ord", "", 7, true}},
        {"GNU head", gnu_head(),
         {ImportMemberRole::descriptor, "", "__head_libfoo_a", "__libfoo_a_iname", "", "", "", 0,
          false}},
        {"GNU tail", gnu_tail(),
         {ImportMemberRole::terminator, "FOO.dll", "__libfoo_a_iname", "", "", "", "", 0, false}},
        {"descriptor with the name", holding_descriptor(),
         {ImportMemberRole::descriptor, "foo.dll", "__IMPORT_DESCRIPTOR_foo", "", "", "", "", 0,
          false}},
        {"cell without a pointer name", unnamed_cell(),
         {ImportMemberRole::terminator, "", "cell", "", "", "", "", 0, false}},
        {"null thunk", null_thunk(),
         {ImportMemberRole::terminator, "", "\x7f" "foo_NULL_THUNK_DATA", "", "", "", "", 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto member = coff::read_import_member(c.object.data(), c.object.size());
        // Stops the test here when there is no value, since the lines below dereference it.
        ASSERT_TRUE(member.has_value());
        EXPECT_EQ(member->role, c.expected.role);
        EXPECT_EQ(member->dll, c.expected.dll);
        EXPECT_EQ(member->defined, c.expected.defined);
        EXPECT_EQ(member->referenced, c.expected.referenced);
        EXPECT_EQ(member->code_symbol, c.expected.code);
        EXPECT_EQ(member->pointer_symbol, c.expected.pointer);
        EXPECT_EQ(member->export_name, c.expected.export_name);
        EXPECT_EQ(member->ordinal, c.expected.ordinal);
        EXPECT_EQ(member->by_ordinal, c.expected.by_ordinal);
    }
}

TEST(ImportMember, ObjectsWithOtherContentsAreNotImportMembers) {
    CoffBuilder code;
    // One byte longer than the eight-byte stub that export_member writes, so it is taken for
    // ordinary code although an import cell follows.
    code.section(".text", kCoffCode, {0x55, 0x89, 0xE5, 0x31, 0xC0, 0x5D, 0xC3, 0x90, 0x90});  // 9 bytes
    code.section(".idata$5", kCoffData, u32(0));
    CoffBuilder two_stubs;
    two_stubs.section(".text", kCoffCode, {0xC3});
    // Each section is short enough for a stub, but one member has room for only one.
    two_stubs.section(".text", kCoffCode, {0xC3});
    two_stubs.section(".idata$5", kCoffData, u32(0));
    CoffBuilder with_data;
    with_data.section(".idata$5", kCoffData, u32(0));
    // Four bytes of real data rule the object out, while the empty .data section in export_member
    // does not.
    with_data.section(".data", kCoffData, u32(1));
    CoffBuilder stub_only;
    stub_only.section(".text", kCoffCode, {0xC3});
    CoffBuilder empty;
    for (const CoffBuilder* builder : {&code, &two_stubs, &with_data, &stub_only, &empty}) {
        const Bytes object = builder->build();
        EXPECT_FALSE(coff::read_import_member(object.data(), object.size()).has_value());
    }
    // A whole OMF header record with an empty name: type 80, length 2, a zero name length and the
    // checksum 7E, which brings the byte sum to 0x100, zero in its low byte.
    const Bytes omf = {0x80, 0x02, 0x00, 0x00, 0x7E};
    EXPECT_FALSE(coff::read_import_member(omf.data(), omf.size()).has_value());
}

TEST(ImportMember, TablesThatDoNotHoldTogetherAreInvalidInput) {
    // The hint and name entry runs past its section.
    CoffBuilder unended;
    const std::int32_t cells = unended.section(".idata$5", kCoffData, u32(0));
    // A hint of 1 and then "ab" with no zero after it, so the name has no end within the section.
    const std::int32_t names = unended.section(".idata$6", kCoffData, {0x01, 0x00, 'a', 'b'});
    unended.external("__imp__ab", 0, cells);
    unended.relocate(cells, 0, unended.local(".idata$6", 0, names), kDir32Nb);
    // The cell's addend points past the names.
    CoffBuilder far;
    // The names section holds 5 bytes, two for the hint and three for "ab" with its zero, so
    // offset 40 is outside it.
    const std::int32_t far_cells = far.section(".idata$5", kCoffData, u32(40));
    const std::int32_t far_names = far.section(".idata$6", kCoffData, cat({u16(1), text_bytes("ab")}));
    far.external("__imp__ab", 0, far_cells);
    far.relocate(far_cells, 0, far.local(".idata$6", 0, far_names), kDir32Nb);
    // The cell's relocation names an undefined symbol.
    CoffBuilder nowhere;
    const std::int32_t lone = nowhere.section(".idata$5", kCoffData, u32(0));
    nowhere.external("__imp__ab", 0, lone);
    // With no section behind the symbol there is no hint and name entry to read.
    nowhere.relocate(lone, 0, nowhere.external("elsewhere"), kDir32Nb);
    for (const CoffBuilder* builder : {&unended, &far, &nowhere}) {
        const Bytes object = builder->build();
        // These must fail with the message; returning no value, as for ordinary objects, would not
        // pass.
        EXPECT_EQ(failure_of([&] { coff::read_import_member(object.data(), object.size()); }),
                  kInvalidInputMessage);
    }
}

}  // namespace
}  // namespace kavro::test
