#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target: small modules like those the tests
build, holding records of every converted type, small COFF objects holding every
construct the COFF translation knows, archives of them in each layout, each under a
few option sets, and every
object file kept in the repository (examples/, tests/).

A seed is one option byte (bit n turns on option n of fuzz/fuzz_case.h: /C+, /F+,
/D-, /U-, the /CE entry, the /SE entry, /U_*, /U*_) followed by the module.

    python3 fuzz/make_seeds.py <folder>
"""

import hashlib
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))

import coff  # noqa: E402
from archives import ar_archive, omf_library, short_import  # noqa: E402
from omf import (acbp, block, cat, comdef, coment, communal_length, export_definition,  # noqa: E402
                 extdef, fix_data, fixup, fixupp, index, leaf, ledata16, ledata32,
                 lidata16, lidata32, lnames, module, name, pubdef16, pubdef32, record,
                 segdef16, segdef32, thread, u8, u16, u32)

CHANGE_NAMES_ONLY, KEEP_FIXUPS, NO_DLLIMPORT, NO_UNDECORATE = 0x01, 0x02, 0x04, 0x08
CHANGE_EXTERNAL, ABSOLUTE, KEEP_LEADING, KEEP_END = 0x10, 0x20, 0x40, 0x80

# Name indices of the common LNAMES record.
EMPTY, CODE, TEXT, DATA, DATA_SEG, FLAT, BSS_SEG, BSS, DGROUP = range(1, 10)
COMMON_LNAMES = ["", "CODE", "_TEXT", "DATA", "_DATA", "FLAT", "_BSS", "BSS", "DGROUP"]

# Segment indices of the common SEGDEF records, and the FLAT group.
TEXT_SEG, DATA_SEGMENT, BSS_SEGMENT = 1, 2, 3
FLAT_GROUP = 1


def grpdef(group_name, segments):
    return record(0x9A, cat(index(group_name), *[u8(0xFF) + index(s) for s in segments]))


def header(text_length=0x200, data_length=0x100, bss_length=0x40):
    """LNAMES, the three 32-bit SEGDEFs and the FLAT and DGROUP groups."""
    return [
        lnames(COMMON_LNAMES),
        segdef32(text_length, TEXT, CODE),
        segdef32(data_length, DATA_SEG, DATA),
        segdef32(bss_length, BSS_SEG, BSS),
        grpdef(FLAT, []),
        grpdef(DGROUP, [DATA_SEGMENT, BSS_SEGMENT]),
    ]


def import_call_code():
    """Code that calls, jumps, pushes and loads through import pointers; each
    pointer reference is followed by its 4-byte operand."""
    code = bytearray(b"\x55\x8B\xEC")          # push ebp; mov ebp, esp
    sites = []
    for opcode in (b"\xFF\x15", b"\xFF\x25", b"\xFF\x35", b"\x8B\x0D", b"\x8B\x3D",
                   b"\x90\xA1", b"\x8B\x45", b"\x33\xC0"):
        code += opcode
        sites.append(len(code))
        code += b"\x00\x00\x00\x00"
    code += b"\x5D\xC3"                         # pop ebp; ret
    return bytes(code), sites


def seed_import_calls():
    """The road of a typical module: a call through an import pointer, with every
    row of the rewriting table, a reference at data offset 1 of a following record,
    and an external that is both an import pointer and absolute."""
    code, sites = import_call_code()
    externals = ["__imp__MessageBoxA@16", "__imp__ExitProcess@4", "_abs", "_printf",
                 "__imp__abs", "_foo"]
    fixups = []
    for i, site in enumerate(sites):
        target = 1 + i % 2
        fixups.append(fixup(site, fix_data(1, 2), FLAT_GROUP, target))
    fixups.append(fixup(sites[0], fix_data(1, 2, displacement=True), FLAT_GROUP, 5, 8))
    tail = b"\x90\x90\x90\x90\xFF"              # ... ends with the first byte of FF 15
    follow = b"\x15\x00\x00\x00\x00\xC3"
    return module(header(len(code) + len(tail) + len(follow)) + [
        coment(0x9F, b"LIBCMT", comment_type=0x80),
        extdef(externals),
        pubdef32(0, TEXT_SEG, [("_main", 0)]),
        ledata32(TEXT_SEG, 0, code + tail),
        fixupp(fixups),
        ledata32(TEXT_SEG, len(code) + len(tail), follow),
        fixupp([fixup(1, fix_data(1, 2), FLAT_GROUP, 1),
                fixup(0, fix_data(0, 2), TEXT_SEG, 3, segment_relative=True)]),
        ledata32(DATA_SEGMENT, 0, b"\x00" * 16),
        fixupp([fixup(0, fix_data(1, 0), FLAT_GROUP, TEXT_SEG),
                fixup(4, fix_data(1, 2), FLAT_GROUP, 3),
                fixup(8, fix_data(5, 2), None, 4),
                fixup(12, fix_data(4, 2, displacement=True), None, 6, 0x10)]),
    ])


def seed_fixup_forms():
    """Frame methods F0 to F5, targets T0, T2, T4, T6, displacements, self-relative
    fixups, the worked record, and fixups with location other than Offset32."""
    data = bytearray(0x60)
    data[0x20:0x22] = b"\xFF\x15"
    externals = ["_ext1", "_ext2", "_ext3", "_ext4", "_ext5", "_ext6", "__imp__ext7", "_ext8",
                 "_abs"]
    worked = [
        thread(True, 1, 0, FLAT_GROUP),
        fixup(0x22, 0x12, FLAT_GROUP, 7, 0),
        fixup(0x30, 0x26, 5, 5),
        fixup(0x40, 0x00, 2, 3, 0x10),
        fixup(0x50, 0x16, FLAT_GROUP, 9),
        fixup(0x54, 0x46, None, 5),
    ]
    mixed = [
        fixup(0x00, fix_data(0, 0, displacement=True), DATA_SEGMENT, TEXT_SEG, 4),
        fixup(0x04, fix_data(1, 0, displacement=True), FLAT_GROUP, TEXT_SEG, 0x100),
        fixup(0x08, fix_data(2, 2, displacement=True), 1, 1, 0xFFFFFFFF),
        fixup(0x0C, fix_data(3, 2), 0, 2),
        fixup(0x10, fix_data(1, 2), FLAT_GROUP, 2, segment_relative=False),
        fixup(0x14, fix_data(5, 0), None, DATA_SEGMENT),
        fixup(0x18, fix_data(6, 2), None, 3),
        fixup(0x1C, fix_data(1, 2), FLAT_GROUP, 2, location=1),   # 16-bit offset
        fixup(0x24, fix_data(1, 2), FLAT_GROUP, 3),
        fixup(0x28, fix_data(1, 2), FLAT_GROUP, 4, location=3),   # 32-bit pointer
    ]
    return module(header() + [
        extdef(externals),
        ledata32(TEXT_SEG, 0, data),
        fixupp(worked),
        ledata32(TEXT_SEG, 0x60, bytes(0x40)),
        fixupp(mixed),
        ledata32(TEXT_SEG, 0xA0, bytes(0x10)),
        fixupp([fixup(0, fix_data(1, 2), FLAT_GROUP, 1, location=5),
                fixup(4, fix_data(1, 2), FLAT_GROUP, 2)]),
        fixupp([]),
    ])


def seed_threads():
    """THREAD subrecords and fixups that name frame and target threads, defined in
    one FIXUPP record and used in the next."""
    return module(header() + [
        extdef(["_a", "__imp__b@4", "_c"]),
        ledata32(TEXT_SEG, 0, b"\xFF\x15" + bytes(0x1E)),
        fixupp([
            thread(True, 1, 0, FLAT_GROUP),      # frame thread 0: group FLAT
            thread(False, 2, 1, 2),              # target thread 1: external 2
            thread(False, 0, 2, TEXT_SEG),       # target thread 2: segment 1
            thread(True, 5, 3),                  # frame thread 3: F5, no datum
            fixup(2, fix_data(0, 1, frame_thread=True, target_thread=True)),
            fixup(8, fix_data(0, 2, frame_thread=True, target_thread=True, displacement=True),
                  displacement=4),
            fixup(12, fix_data(3, 2, frame_thread=True), None, 3),
        ]),
        ledata32(TEXT_SEG, 0x20, bytes(0x20)),
        fixupp([
            fixup(0, fix_data(0, 1, frame_thread=True, target_thread=True)),
            fixup(4, fix_data(1, 2, target_thread=True), FLAT_GROUP),
            thread(False, 2, 1, 3),              # target thread 1 redefined
            fixup(8, fix_data(0, 1, frame_thread=True, target_thread=True)),
        ]),
        fixupp([thread(True, 1, 2, FLAT_GROUP)]),  # threads only
    ])


def seed_sixteen_bit():
    """16-bit SEGDEFs (one of exactly 64 KiB), LEDATA, LIDATA and PUBDEF in their
    16-bit forms, LINNUM and a 16-bit FIXUPP, which is copied."""
    return module([
        lnames(COMMON_LNAMES),
        segdef16(0x0100, TEXT, CODE),
        segdef16(0x0000, DATA_SEG, DATA, attributes=acbp(big=1, use32=0)),
        segdef16(0x0010, BSS_SEG, BSS, attributes=acbp(big=1, use32=0)),
        segdef32(0, BSS_SEG, BSS, attributes=acbp(big=1)),
        extdef(["_far_thing"]),
        pubdef16(0, TEXT_SEG, [("_entry", 0), ("_second", 0x10), ("?member@@YAHXZ", 0x20)]),
        pubdef16(0, 0, [("_absolute", 0x1234)]),
        ledata16(TEXT_SEG, 0, b"\xB8\x00\x00\xCB" + bytes(12)),
        record(0x9C, cat(fixup(1, fix_data(0, 0), TEXT_SEG, TEXT_SEG, location=1))),
        ledata16(TEXT_SEG, 0x10, bytes(16)),
        lidata16(DATA_SEGMENT, 0, [block(4, [leaf(2, b"ab", 2), leaf(1, b"\x00", 2)], 2)]),
        lidata16(DATA_SEGMENT, 20, [leaf(3, b"xyz", 2)]),
        record(0x94, cat(index(0), index(TEXT_SEG), u16(10), u16(0), u16(11), u16(4))),
    ])


def seed_iterated():
    """LIDATA records: nested blocks, several outermost blocks, a zero repeat count,
    gaps that are filled and gaps large enough for the repeat extension, an LIDATA
    followed by a FIXUPP, and data that goes back over earlier LEDATA data."""
    nested = block(2, [block(3, [leaf(1, b"\x01\x02"), leaf(2, b"\x03")]), leaf(4, b"\xAA")])
    return module(header(0x40000) + [
        extdef(["_target"]),
        lidata32(DATA_SEGMENT, 0, [nested]),
        lidata32(DATA_SEGMENT, 0x20, [leaf(16, b"\x11"), leaf(2, b"\x22\x33")]),
        lidata32(BSS_SEGMENT, 0, [leaf(0, b"\x00\x00\x00\x00")]),
        ledata32(BSS_SEGMENT, 0x50000, b"\x44" * 4),
        lidata32(TEXT_SEG, 0, [leaf(16, b"\x90")]),
        ledata32(TEXT_SEG, 0x100 + 3 * 0x10000 + 0x245, b"\xC3"),
        lidata32(TEXT_SEG, 0x30346, [leaf(2, b"\x00\x00\x00\x00")]),
        fixupp([fixup(0, fix_data(1, 2), FLAT_GROUP, 1)]),
        ledata32(DATA_SEGMENT, 0x40, bytes(0x20)),
        fixupp([fixup(0, fix_data(1, 2), FLAT_GROUP, 1)]),
        ledata32(DATA_SEGMENT, 0x48, b"\x55" * 8),   # goes back into the record before
        ledata32(DATA_SEGMENT, 0x80, b"\x66" * 4),
    ])


def seed_communals():
    """COMDEF and LCOMDEF records with placed, printed and FAR communals and every
    length encoding, then data, publics and fixups that address placed communals
    through pseudo segment indices."""
    placed_a, placed_b = 3, 4   # external indices after the two EXTDEF names
    return module(header() + [
        extdef(["_printf", "_foo"]),
        comdef([("_counter", DATA_SEGMENT, communal_length(6)),
                ("_table", BSS_SEGMENT, communal_length(0x40)),
                ("_big", 0x62, communal_length(0x1000)),
                ("_far", 0x61, communal_length(4) + communal_length(0x100)),
                ("_wide", 0x62, u8(0x84) + b"\x00\x00\x01"),
                ("_huge", 0x62, communal_length(0x12345678)),
                ("_odd", 0x62, u8(0x85))]),
        comdef([("_foo", 0x62, communal_length(2))], record_type=0xB8),
        comdef([]),
        ledata32(0x4000 + placed_a, 0, b"\x01\x02\x03\x04"),
        fixupp([fixup(0, fix_data(0, 0), 0x4000 + placed_b, 0x4000 + placed_b)]),
        ledata32(0x4000 + placed_b, 8, b"\x05\x06\x07\x08"),
        fixupp([fixup(0, fix_data(1, 0, displacement=True), FLAT_GROUP, 0x4000 + placed_a, 2)]),
        lidata32(0x4000 + placed_b, 0x10, [leaf(4, b"\x09")]),
        fixupp([fixup(0, fix_data(1, 2), FLAT_GROUP, placed_a)]),
        lidata16(0x4000 + placed_a, 4, [leaf(1, b"\x0A\x0B", 2)]),
        fixupp([fixup(0, fix_data(1, 2), FLAT_GROUP, 1)]),
        pubdef32(0, 0x4000 + placed_a, [("_inside", 2)]),
        ledata32(DATA_SEGMENT, 0, bytes(8)),
    ])


def comdat(flags, attributes, offset, public_name, data, base=None, width=4, record_type=0xC3):
    """A COMDAT record; base is (group, segment) for explicit allocation."""
    body = cat(u8(flags), u8(attributes), u8(0), u32(offset) if width == 4 else u16(offset),
               index(0))
    if base is not None:
        group, segment = base
        body += index(group) + index(segment)
        if segment == 0:
            body += u16(0)
    body += index(public_name) + bytes(data)
    return record(record_type, body)


def seed_comdats():
    """COMDAT records of every allocation type, continuations with a gap, iterated
    and local COMDATs, the 16-bit form, CEXTDEF records and LINSYM records."""
    names = COMMON_LNAMES + ["_inline_fn", "?method@C@@QAEXXZ", "_data_item", "_local_one",
                             "_ext_by_name"]
    inline_fn, method, data_item, local_one, ext_by_name = range(10, 15)
    iterated = cat(leaf(3, b"\x90\x90"))
    return module([
        lnames(names),
        segdef32(0x10, TEXT, CODE),
        segdef32(0x10, DATA_SEG, DATA),
        segdef32(0, BSS_SEG, BSS),
        record(0xBC, cat(index(ext_by_name), index(0), index(inline_fn), index(0))),
        comdat(0x00, 0x03, 0, inline_fn, b"\x55\x8B\xEC\x5D\xC3"),
        comdat(0x01, 0x03, 8, inline_fn, b"\xCC" * 8),        # continuation after a gap
        record(0xC5, cat(u8(0), index(inline_fn), u16(1), u32(0))),
        fixupp([fixup(0, fix_data(1, 2), FLAT_GROUP, 1)]),
        comdat(0x00, 0x10, 0, method, b"\xC3", base=(FLAT_GROUP, TEXT_SEG)),
        comdat(0x00, 0x04, 0, data_item, b"\x01\x00\x00\x00"),
        comdat(0x03, 0x02, 4, data_item, iterated),
        comdat(0x04, 0x01, 0, local_one, b"\xC3"),
        comdat(0x00, 0x00, 0, local_one, b"\x00", base=(0, BSS_SEGMENT)),
        comdat(0x00, 0x01, 0, method, b"\x90\xC3", width=2, record_type=0xC2),
        comdat(0x02, 0x02, 4, data_item, cat(u16(2), u16(0), name(b"\x07")), width=2,
               record_type=0xC2),
        record(0xC4, cat(u8(0), index(method), u16(1), u16(0))),
    ])


def seed_names():
    """Decorated names in every record that carries names: EXTDEF, LEXTDEF, PUBDEF,
    LPUBDEF, LLNAMES, export and import definitions, the default-library comment
    and the names the /CE and /SE entries look for."""
    externals = ["_foo", "_foo", "@fastcall@8", "_stdcall@12", "?cpp@@YAXH@Z", "__imp__foo@4",
                 "_trailing_", "__cdecl_two", "_abs", "noprefix", ""]
    return module([
        coment(0x9F, b"OLDNAMES", comment_type=0x80),
        coment(0xA0, cat(u8(0x01), u8(0), name("imported"), name("dll"), name("entry"))),
        export_definition("_foo", "_foo"),
        export_definition("_exported@4", "_internal", ordinal=5),
        coment(0xA1, b"\x01CV"),
        lnames(COMMON_LNAMES),
        lnames(["_TEXT", "?odd@@"], record_type=0xCA),
        segdef32(0x40, TEXT, CODE),
        segdef32(0x40, DATA_SEG, DATA),
        extdef(externals),
        extdef(["_local_ext", "@local@4"], record_type=0xB4),
        extdef(["_local32"], record_type=0xB5),
        extdef(["_foo"]),
        pubdef32(0, TEXT_SEG, [("_main", 0), ("_helper@8", 0x10), ("?x@@3HA", 0x20),
                               ("__trailing__", 0x30)]),
        pubdef32(FLAT_GROUP, DATA_SEGMENT, [("_local_pub", 4)], record_type=0xB7),
        pubdef16(0, TEXT_SEG, [("_local16", 8)], record_type=0xB6),
        pubdef32(0, 0, [("_absolute", 0x1234)]),
        pubdef32(0, TEXT_SEG, []),
        record(0xC6, cat(name("_alias"), name("_foo"))),
        ledata32(TEXT_SEG, 0, b"\xA1\x00\x00\x00\x00\xC3"),
        fixupp([fixup(1, fix_data(1, 2), FLAT_GROUP, 6)]),
    ])


def seed_segment_starts():
    """Loads and calls through import pointers at the very start of segments: the
    one-byte load with its opcode at data offset 0, 1 and 2, a load whose opcode ends
    a one-byte record continued, and calls whose first opcode byte is out of reach."""
    starts = [b"\xA1", b"\x90\xA1", b"\x90\x90\xA1", b"\x15"]
    records = [lnames(COMMON_LNAMES + ["_T1", "_T2", "_T3", "_T4", "_T5"])]
    for i in range(len(starts) + 1):
        records.append(segdef32(0x20, 10 + i, CODE))
    records.append(extdef(["__imp__f", "__imp__g@4"]))
    for i, start in enumerate(starts):
        records += [ledata32(i + 1, 0, start + bytes(8)),
                    fixupp([fixup(len(start), fix_data(5, 2), None, 1 + i % 2)])]
    records += [ledata32(5, 0, b"\xA1"), ledata32(5, 1, bytes(8)),
                fixupp([fixup(0, fix_data(5, 2), None, 1)])]
    return module(records)


def seed_output_growth():
    """Nearly 64 KiB of 16-bit PUBDEF records with one-character names: every name
    gets a 32-bit PUBDEF record of its own, and the output outgrows the room it
    started with."""
    records = [lnames(COMMON_LNAMES), segdef16(0x1000, TEXT, CODE)]
    for first in range(0, 12000, 200):
        records.append(pubdef16(0, TEXT_SEG, [(chr(0x41 + (first + i) % 26), i)
                                              for i in range(200)]))
    return module(records)


def seed_minimal():
    """The smallest module and a record after MODEND."""
    return module([]) + record(0x88, cat(u8(0), u8(0xA2), b"\x01"))


def coff_constructs():
    """A COFF object with one of everything: code calling an external, an import
    pointer and a static, data references with addends, a common, a weak
    external, absolute symbols, a jump table, COMDATs of every kind (associative,
    uninitialised, static, one whose symbol is not at its start), directives, and
    sections that are not carried (debugging information, linker removals)."""
    o = coff.CoffObject()
    o.file("constructs.c")
    code = bytearray(b"\x55\xE8\x00\x00\x00\x00\xFF\x15\x00\x00\x00\x00\xA1\x04\x00\x00\x00"
                     b"\xFF\x24\x85\x00\x00\x00\x00\xE8\x00\x00\x00\x00\x5D\xC3")
    text = o.section(".text", coff.CODE, bytes(code))
    data = o.section(".data", coff.DATA, struct_words(1, 2, 3))
    rdata = o.section(".rdata", coff.RDATA, struct_words(0, 0x10))
    bss = o.section(".bss", coff.BSS, None, 0x40)
    inline = o.section(".text$mn", coff.CODE | coff.COMDAT, b"\xA1\x00\x00\x00\x00\xC3")
    unwind = o.section(".xdata$mn", coff.RDATA | coff.COMDAT, b"\x01\x02\x03\x04")
    table = o.section(".rdata$r", coff.aligned(coff.RDATA | coff.COMDAT, 16), struct_words(0, 0, 0))
    counter = o.section(".bss$c", coff.BSS | coff.COMDAT, None, 8)
    local = o.section(".data$l", coff.DATA | coff.COMDAT, struct_words(9))
    o.section(".drectve", coff.LINK_INFO | coff.LINK_REMOVE,
                           b" /DEFAULTLIB:\"LIBCMT\" /EXPORT:_main -export:\"helper\",data"
                           b" /EXPORT:alias=_main,@3")
    debug = o.section(".debug$S", coff.DEBUG, bytes(16))
    o.section(".llvm_addrsig", coff.LINK_REMOVE, b"\x01")
    text_symbol, _, rdata_symbol, _ = [o.section_symbol(s) for s in (text, data, rdata, bss)]
    o.section_symbol(inline, coff.SELECT_ANY)
    o.section_symbol(unwind, coff.SELECT_ASSOCIATIVE, inline)
    o.section_symbol(table, coff.SELECT_LARGEST)
    o.section_symbol(counter, coff.SELECT_ANY)
    o.section_symbol(local, coff.SELECT_NODUPLICATES)
    debug_symbol = o.section_symbol(debug)
    inline_symbol = o.external("?inline@@YAHXZ", 0, inline)
    o.external("??_7Shape@@6B@", 4, table)
    o.external("?n@?1??counter@@YAHXZ@4HA", 0, counter)
    local_symbol = o.static("_local_comdat", 0, local)
    o.external("_main", 0, text)
    helper = o.static("_helper", 0x1D, text)
    callee = o.external("_callee")
    imported = o.external("__imp__MessageBoxA@16")
    o.external("_common", 16)
    o.symbol("_weak", 0, 0, coff.WEAK_EXTERNAL, [struct_words(callee, 1)])
    o.external("_abs", 0x1234, -1)
    o.static("@feat.00", 1, -1)
    data_symbol = o.external("_values", 0, data)
    o.relocate(text, 2, callee, coff.REL32)
    o.relocate(text, 8, imported)
    o.relocate(text, 13, data_symbol)
    o.relocate(text, 20, rdata_symbol)
    o.relocate(text, 25, inline_symbol, coff.REL32)
    o.relocate(rdata, 0, text_symbol)
    o.relocate(rdata, 4, helper)
    o.relocate(inline, 1, local_symbol)
    o.relocate(data, 8, o.external("_abs2", 0x40, -1))
    o.relocate(debug, 0, helper, 0x0B)       # SECREL, in a section that is not carried
    o.relocate(debug, 4, debug_symbol, 0x0A)
    return o


def struct_words(*words):
    return b"".join(u32(w) for w in words)


def coff_sections():
    """Sections grouped by the name before $ and GCC's subsections, every alignment."""
    o = coff.CoffObject()
    for name, alignment in ((".text$x", 16), (".text", 4), (".text$mn", 8), (".text.unlikely", 1),
                            (".data$b", 32), (".data", 2), (".CRT$XCU", 4), (".tls$", 256)):
        characteristics = coff.CODE if name.startswith(".text") else coff.DATA
        s = o.section(name, coff.aligned(characteristics, alignment), bytes(range(5)))
        o.external("_at" + name.replace(".", "_").replace("$", "_"), 0, s)
    return o


def coff_long_data():
    """Data records of at most 1,024 bytes around relocations that would straddle them."""
    o = coff.CoffObject()
    data = o.section(".data", coff.DATA, bytes(3000))
    x = o.external("_x")
    for offset in (0, 1020, 1026, 2046, 2996):
        o.relocate(data, offset, x)
    return o


def coff_unwind():
    """Unwind tables, one that code refers to and one that refers to it, and an entry
    with no symbol of its own; a name longer than OMF holds."""
    o = coff.CoffObject()
    text = o.section(".text", coff.CODE, bytes(12))
    frame = o.section(".eh_frame", coff.RDATA, bytes(8))
    entry = o.section(".eh_frame$f", coff.RDATA | coff.COMDAT, bytes(4))
    text_symbol = o.section_symbol(text)
    frame_symbol = o.section_symbol(frame)
    entry_symbol = o.section_symbol(entry, coff.SELECT_ANY)
    o.external("_" + "long" * 80, 0, text)
    o.relocate(text, 0, frame_symbol)
    o.relocate(frame, 0, text_symbol)
    o.relocate(frame, 4, entry_symbol)
    o.relocate(entry, 0, text_symbol)
    return o


def seed_archives():
    """An archive in each layout, of a module, a COFF object and short imports, and
    an OMF library of two modules."""
    members = [
        ("communals.o", seed_communals(), ["_communal"]),
        ("a-long-member-name/coff_sections.obj", coff_sections().build(), ["_coff"]),
        ("k.dll", short_import("_Sleep@4", "KERNEL32.dll", name_type=3, ordinal=1), ["_Sleep@4", "__imp__Sleep@4"]),
        ("m.dll", short_import("__iob", "msvcrt.dll", data=True, name_type=2), ["__imp___iob"]),
    ]
    return [
        ("ar_gnu", ar_archive(members)),
        ("ar_microsoft", ar_archive(members, microsoft=True)),
        ("omf_library", omf_library([("communals", seed_communals(), ["_communal"]),
                                     ("names", seed_names(), ["_names"])])),
    ]


def coff_static_tables():
    """Tables of static constructors and destructors of every kind, with
    priorities and an entry without a relocation."""
    o = coff.CoffObject()
    text = o.section(".text", coff.CODE, b"\xC3" * 8)
    functions = [o.external("_f%d" % k, k, text) for k in range(8)]
    tables = [(".CRT$XCU", [0, 1]), (".CRT$XCA00101", [2]), (".CRT$XTX", [3]),
              (".ctors", [4, None]), (".ctors.65335", [5]), (".dtors", [6]),
              (".init_array.00200", [7]), (".fini_array", [0, 1])]
    for name, entries in tables:
        section = o.section(name, coff.RDATA, bytes(4 * len(entries)))
        for k, entry in enumerate(entries):
            if entry is not None:
                o.relocate(section, 4 * k, functions[entry])
    return o


def seeds():
    """(name, module, option bytes) of the built seeds."""
    every_option_set = [0x00, CHANGE_EXTERNAL | ABSOLUTE, CHANGE_NAMES_ONLY | CHANGE_EXTERNAL,
                        KEEP_FIXUPS, NO_DLLIMPORT | NO_UNDECORATE, KEEP_LEADING | KEEP_END]
    built = [
        ("import_calls", seed_import_calls()),
        ("fixup_forms", seed_fixup_forms()),
        ("threads", seed_threads()),
        ("sixteen_bit", seed_sixteen_bit()),
        ("iterated", seed_iterated()),
        ("communals", seed_communals()),
        ("comdats", seed_comdats()),
        ("names", seed_names()),
        ("segment_starts", seed_segment_starts()),
        ("output_growth", seed_output_growth()),
        ("minimal", seed_minimal()),
        ("coff_constructs", coff_constructs().build()),
        ("coff_constructs_bigobj", coff_constructs().build(bigobj=True)),
        ("coff_sections", coff_sections().build()),
        ("coff_long_data", coff_long_data().build()),
        ("coff_static_tables", coff_static_tables().build()),
        ("coff_unwind", coff_unwind().build()),
        ("coff_empty", coff.CoffObject().build()),
        ("coff_x86_64", coff.CoffObject(machine=0x8664).build()),
        ("coff_whole_program", coff.whole_program_object()),
    ] + seed_archives()
    return [(seed_name, bytes_, every_option_set) for seed_name, bytes_ in built]


def repository_objects():
    """Object files kept in the repository: samples and test fixtures."""
    for folder in ("examples", "tests"):
        for parent, _, files in os.walk(os.path.join(ROOT, folder)):
            for file_name in sorted(files):
                if file_name.lower().endswith(".obj"):
                    path = os.path.join(parent, file_name)
                    with open(path, "rb") as handle:
                        yield os.path.relpath(path, ROOT).replace(os.sep, "_"), handle.read()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    cases = []
    for seed_name, data, option_sets in seeds():
        cases += [(f"{seed_name}-{options:02x}", bytes([options]) + data) for options in option_sets]
    for object_name, data in repository_objects():
        cases += [(f"{object_name}-{options:02x}", bytes([options]) + data)
                  for options in (0x00, CHANGE_EXTERNAL | ABSOLUTE)]
    for case_name, data in cases:
        digest = hashlib.sha1(data).hexdigest()[:8]
        with open(os.path.join(folder, f"{case_name}-{digest}"), "wb") as handle:
            handle.write(data)
    print(f"{len(cases)} seeds written to {folder}")


if __name__ == "__main__":
    main()
