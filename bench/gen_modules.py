#!/usr/bin/env python3
"""Generates the benchmark modules: valid 32-bit OMF modules of the kinds a
compiler writes, large enough to time.

  code      LEDATA and FIXUPP records: code with direct calls, data references
            (some with target displacements) and references through import
            pointers (EXTDEF __imp_ names; FF 15, FF 25, FF 35, 8B 0D and A1 with
            Offset32 fixups whose targets are those externals, T2 and T6)
  dense     the same kind of code with a fixup every 6 bytes and a call through
            an import pointer every 256 bytes
  dense-mixed  the dense code, each FIXUPP opened by a THREAD subrecord, and a
            small LIDATA record after every 64th
  names     thousands of publics, externals, communals, CEXTDEFs and COMDATs with
            decorated names
  iterated  LIDATA records with nested blocks, gaps between them, some followed
            by a FIXUPP, some in the 16-bit form
  small     a module of about 1 KiB, as a small C file compiles to
  coff      the code of "code" as a COFF object (DIR32 and REL32 relocations, the
            same externals, publics and data), about --size MiB
  coff-omf  the same code as the coff object, as an OMF module: what the COFF
            object's time is measured against

    python3 bench/gen_modules.py KIND OUTPUT [--size MIB] [--imports-per-record N]
"""

import argparse
import hashlib
import os
import random
import sys

import coff
from omf import (block, cat, comdef, coment, communal_length, extdef, fix_data, fixup,
                 fixupp, index, leaf, ledata32, lidata16, lidata32, lnames, module, name,
                 pubdef32, record, segdef32, thread, u8, u32)

MIB = 1 << 20

# Name indices of the LNAMES record every module starts with.
LNAME_LIST = ["", "_TEXT", "CODE", "_DATA", "DATA", "FLAT", "_BSS", "BSS", "CONST", "_CONST"]
EMPTY, TEXT, CODE, DATA_SEG, DATA, FLAT, BSS_SEG, BSS, CONST_CLASS, CONST_SEG = range(1, 11)
TEXT_SEGMENT, DATA_SEGMENT, BSS_SEGMENT, CONST_SEGMENT = 1, 2, 3, 4
FLAT_GROUP = 1

# Bytes of an LEDATA record's data: FIXUP subrecords address at most 1,024 of them.
CHUNK = 1024


def grpdef_flat():
    return record(0x9A, index(FLAT))


def prologue(text_length, data_length, bss_length=0x1000, const_length=0):
    return [
        coment(0x9F, b"LIBCMT", comment_type=0x80),
        lnames(LNAME_LIST),
        segdef32(text_length, TEXT, CODE),
        segdef32(data_length, DATA_SEG, DATA),
        segdef32(bss_length, BSS_SEG, BSS),
        segdef32(const_length, CONST_SEG, CONST_CLASS),
        grpdef_flat(),
    ]


def grouped(items, limit=1000):
    """Splits encoded items into runs whose total size stays below `limit`."""
    run, size = [], 0
    for item in items:
        if run and size + len(item) > limit:
            yield run
            run, size = [], 0
        run.append(item)
        size += len(item)
    if run:
        yield run


def name_records(record_type, encoded_entries, prefix=b""):
    return [record(record_type, prefix + b"".join(run)) for run in grouped(encoded_entries)]


def import_names(count):
    return [f"__imp__ApiFunction{i}@{4 * (i % 5)}" for i in range(count)]


# Instructions that reach a cell through an import pointer; the 4-byte operand
# follows, and the fixup patches it.
IMPORT_OPCODES = [b"\xFF\x15", b"\x8B\x0D", b"\xFF\x35", b"\xA1", b"\xFF\x25"]
FILLER = [b"\x8B\xC8", b"\x33\xC0", b"\x50", b"\x5D", b"\x83\xC4\x08", b"\x89\x45\xFC",
          b"\x8B\x4D\x08", b"\x85\xC0", b"\x74\x05", b"\x90"]


def filler_pool(rng, size=1 << 16):
    """A long run of filler instructions; code is padded with slices of it."""
    pool = bytearray()
    while len(pool) < size:
        pool += rng.choice(FILLER)
    return bytes(pool)


def pad(code, length, rng, pool):
    if len(code) < length:
        start = rng.randrange(len(pool) - CHUNK)
        code += pool[start:start + length - len(code)]


def code_chunk(rng, pool, imports, helpers, imports_per_record):
    """One LEDATA's worth of code (CHUNK bytes) and its fixup sites, spread evenly
    through it: (kind, offset of the 4 bytes, target, displacement or None). The
    targets are external indices (imports first, then helpers) and DATA_SEGMENT."""
    code = bytearray()
    sites = []
    kinds = ["import"] * imports_per_record + ["call"] * 10 + ["data"] * 6 + ["data+"] * 2
    rng.shuffle(kinds)
    spacing = (CHUNK - 16) // len(kinds)
    for k, kind in enumerate(kinds):
        pad(code, k * spacing, rng, pool)
        if kind == "import":
            code += IMPORT_OPCODES[rng.randrange(len(IMPORT_OPCODES))]
            target = 1 + rng.randrange(imports)
            with_displacement = rng.randrange(4) == 0
            sites.append(("import", len(code), target, 0 if with_displacement else None))
        elif kind == "call":
            code += b"\xE8"
            sites.append(("call", len(code), imports + 1 + rng.randrange(helpers), None))
        elif kind == "data":
            code += b"\x8B\x15"
            sites.append(("data", len(code), DATA_SEGMENT, None))
        else:
            code += b"\xC7\x05"
            sites.append(("data", len(code), DATA_SEGMENT, rng.randrange(0x10000)))
        code += u32(rng.randrange(0x10000))
    pad(code, CHUNK, rng, pool)
    return bytes(code), sites


# The fixup-dense code: every 6 bytes an instruction whose 4-byte operand takes a
# fixup, and every 256 bytes a call through an import pointer.
DENSE_SPACING = 6
DENSE_IMPORT_SPACING = 256


def dense_code_chunk(rng, pool, imports, helpers, _imports_per_record):
    """One LEDATA's worth of fixup-dense code and its fixup sites, as code_chunk."""
    code = bytearray()
    sites = []
    for at in range(0, CHUNK - DENSE_SPACING + 1, DENSE_SPACING):
        if at % DENSE_IMPORT_SPACING < DENSE_SPACING:
            code += b"\xFF\x15"
            sites.append(("import", len(code), 1 + rng.randrange(imports), None))
        else:
            kind = rng.choices(["call", "data", "data+"], weights=[10, 6, 2])[0]
            if kind == "call":
                code += b"\x90\xE8"
                sites.append(("call", len(code), imports + 1 + rng.randrange(helpers), None))
            else:
                code += b"\x8B\x15"
                displacement = rng.randrange(0x10000) if kind == "data+" else None
                sites.append(("data", len(code), DATA_SEGMENT, displacement))
        code += u32(rng.randrange(0x10000))
    pad(code, CHUNK, rng, pool)
    return bytes(code), sites


def omf_fixup(site):
    kind, offset, target, displacement = site
    if kind == "call":
        return fixup(offset, fix_data(1, 2), FLAT_GROUP, target, segment_relative=False)
    method = 2 if kind == "import" else 0
    return fixup(offset, fix_data(1, method, displacement=displacement is not None), FLAT_GROUP,
                 target, displacement)


IMPORTS, HELPERS = 512, 512


def code_externals():
    return import_names(IMPORTS) + [f"_helper{i}" for i in range(HELPERS)]


def code_chunks(imports_per_record, seed, enough, chunk=code_chunk):
    """Chunks of code until enough(count, bytes so far of the chunks) says so."""
    rng = random.Random(seed)
    pool = filler_pool(rng)
    chunks = []
    while not enough(chunks):
        chunks.append(chunk(rng, pool, IMPORTS, HELPERS, imports_per_record))
    return chunks


# The LIDATA records of the mixed module: 16 bytes each in the data segment, after
# its 256 bytes of LEDATA.
MIXED_LIDATA_EVERY = 64
MIXED_LIDATA = [leaf(4, b"\x01\x02\x03\x04")]


def code_module(size, imports_per_record=1, seed=1, chunk_count=None, chunk=code_chunk,
                mixed=False):
    """`chunk_count` chunks of code, or as many as make about `size` bytes, each
    made by `chunk`. `mixed`: each FIXUPP begins with a THREAD subrecord (frame
    thread 0: F1 of the flat group), and every MIXED_LIDATA_EVERY-th is followed
    by an LIDATA record of the data segment."""
    opening = [thread(True, 1, 0, FLAT_GROUP)] if mixed else []
    externals_records = name_records(0x8C, [name(n) + index(0) for n in code_externals()])
    head_size = sum(len(r) for r in externals_records) + 1024   # the rest of the head, roughly

    def omf_size(chunk):
        code, sites = chunk
        return len(ledata32(TEXT_SEGMENT, 0, code)) + len(
            fixupp(opening + [omf_fixup(s) for s in sites]))

    totals = [head_size]

    def enough(chunks):
        if chunk_count is not None:
            return len(chunks) == chunk_count
        if chunks:
            totals[0] += omf_size(chunks[-1])
        return totals[0] >= size

    # The data segment's LEDATA: before the LIDATA records that follow it, if any.
    data_record = ledata32(DATA_SEGMENT, 0, bytes(256))
    body = [data_record] if mixed else []
    offset = 0
    for count, (code, sites) in enumerate(code_chunks(imports_per_record, seed, enough, chunk)):
        body.append(ledata32(TEXT_SEGMENT, offset, code))
        body.append(fixupp(opening + [omf_fixup(s) for s in sites]))
        offset += len(code)
        lidata_count = count // MIXED_LIDATA_EVERY
        if mixed and count % MIXED_LIDATA_EVERY == 0 and 256 + 16 * (lidata_count + 1) <= 0x10000:
            body.append(lidata32(DATA_SEGMENT, 256 + 16 * lidata_count, MIXED_LIDATA))
    if not mixed:
        body.append(data_record)
    # One public function per 16 KiB of code.
    publics = [name(f"_function{i}") + u32(i * 16 * CHUNK) + index(0)
               for i in range(offset // (16 * CHUNK) + 1)]
    head = prologue(offset, 0x10000) + externals_records
    head += name_records(0x91, publics, prefix=index(0) + index(TEXT_SEGMENT))
    return module(head + body, "code.c")


def coff_chunk_count(size, imports_per_record):
    """Chunks of code that make a COFF object of about `size` bytes: each is CHUNK
    bytes and a 10-byte relocation per fixup site, after about 36 KiB of symbols
    and names."""
    sites = imports_per_record + 18
    return max(1, (size - 36 * 1024) // (CHUNK + 10 * sites))


def coff_code_module(size, imports_per_record=1, seed=1):
    """The code of code_module as a COFF object, as a compiler for Windows writes it:
    the same bytes in .text, each fixup a DIR32 or REL32 relocation with what the
    OMF fixup adds (its displacement) in the data, the same externals, publics,
    data and default library. code_module(..., chunk_count=coff_chunk_count(...))
    is the same code as OMF."""
    obj = coff.CoffObject()
    obj.file("code.c")
    chunks = code_chunks(imports_per_record, seed,
                         lambda c: len(c) == coff_chunk_count(size, imports_per_record))
    text_bytes = bytearray()
    relocations = []
    for code, sites in chunks:
        base = len(text_bytes)
        text_bytes += code
        for kind, offset, target, displacement in sites:
            if displacement:
                addend = int.from_bytes(text_bytes[base + offset:base + offset + 4], "little")
                text_bytes[base + offset:base + offset + 4] = u32(addend + displacement)
            relocations.append((base + offset, kind, target))
    text = obj.section(".text", coff.CODE, bytes(text_bytes))
    data = obj.section(".data", coff.DATA, bytes(256))
    obj.section(".data$u", coff.BSS, None, 0x10000 - 256)
    obj.section(".bss", coff.BSS, None, 0x1000)
    obj.section(".drectve", coff.LINK_INFO | coff.LINK_REMOVE, b" /DEFAULTLIB:LIBCMT")
    obj.section_symbol(text)
    data_symbol = obj.section_symbol(data)
    externals = [obj.external(n) for n in code_externals()]
    for i in range(len(text_bytes) // (16 * CHUNK) + 1):
        obj.external(f"_function{i}", i * 16 * CHUNK, text)
    for offset, kind, target in relocations:
        if kind == "data":
            obj.relocate(text, offset, data_symbol, coff.DIR32)
        else:
            obj.relocate(text, offset, externals[target - 1],
                         coff.REL32 if kind == "call" else coff.DIR32)
    return obj.build()


def names_module(publics=20000, externals=4000, communals=3000, cextdefs=500, comdats=2000,
                 seed=2):
    rng = random.Random(seed)

    def decorated(stem, i):
        form = i % 6
        if form == 0:
            return f"_{stem}{i}"
        if form == 1:
            return f"_{stem}{i}@{4 * (i % 7)}"
        if form == 2:
            return f"@{stem}{i}@{4 * (i % 5)}"
        if form == 3:
            return f"?{stem}{i}@@YAXH@Z"
        if form == 4:
            return f"__imp__{stem}{i}@4"
        return f"_{stem}{i}_"

    comdat_names = [decorated("inline", i) for i in range(comdats)]
    cextdef_names = [decorated("byname", i) for i in range(cextdefs)]
    list_names = LNAME_LIST + comdat_names + cextdef_names
    first_comdat_name = len(LNAME_LIST) + 1
    first_cextdef_name = first_comdat_name + comdats

    text_length = 0x10000
    head = [coment(0x9F, b"LIBCMT", comment_type=0x80)]
    head += name_records(0x96, [name(n) for n in list_names])
    head += [segdef32(text_length, TEXT, CODE), segdef32(0x1000, DATA_SEG, DATA),
             segdef32(0x1000, BSS_SEG, BSS), segdef32(0, CONST_SEG, CONST_CLASS), grpdef_flat()]
    head += name_records(0x8C, [name(decorated("extern", i)) + index(0)
                                for i in range(externals)])
    head += name_records(0xBC, [index(first_cextdef_name + i) + index(0)
                                for i in range(cextdefs)])
    entries = []
    for i in range(communals):
        size = 1 + rng.randrange(0x200)
        data_type = (DATA_SEGMENT, BSS_SEGMENT, 0x62)[i % 3]
        entries.append(name(decorated("common", i)) + index(0) + u8(data_type)
                       + communal_length(size))
    head += name_records(0xB0, entries)
    head += name_records(0x91, [name(decorated("public", i)) + u32(rng.randrange(text_length))
                                + index(0) for i in range(publics)],
                         prefix=index(0) + index(TEXT_SEGMENT))
    body = []
    for i in range(comdats):
        attributes = 0x03 if i % 2 == 0 else 0x04          # 32-bit code, 32-bit data
        body.append(record(0xC3, cat(u8(0), u8(0x10 | attributes), u8(0), u32(0), index(0),
                                     index(first_comdat_name + i),
                                     rng.randbytes(16))))
    offset = 0
    for _ in range(16):
        code = rng.randbytes(CHUNK)
        body.append(ledata32(TEXT_SEGMENT, offset, code))
        body.append(fixupp([fixup(8 * k, fix_data(1, 2), FLAT_GROUP,
                                  1 + rng.randrange(externals)) for k in range(64)]))
        offset += CHUNK
    return module(head + body, "names.cpp")


def iterated_blocks(rng, budget):
    """Outermost blocks of about `budget` bytes: tables of repeated structures."""
    blocks = []
    size = 0
    while size < budget:
        inner = []
        for _ in range(1 + rng.randrange(4)):
            content = rng.randbytes(4 + rng.randrange(40))
            inner.append(leaf(1 + rng.randrange(3), content))
        if rng.randrange(3) == 0:
            inner = [block(1 + rng.randrange(3), inner)]
        outer = block(1 + rng.randrange(4), inner)
        blocks.append(outer)
        size += len(outer)
    return blocks


def expanded(blocks_bytes_width4):
    """Expanded size of encoded 32-bit iterated blocks."""
    data = blocks_bytes_width4
    position = 0

    def one():
        nonlocal position
        repeat = int.from_bytes(data[position:position + 4], "little")
        count = int.from_bytes(data[position + 4:position + 6], "little")
        position += 6
        if count == 0:
            length = data[position]
            position += 1 + length
            return repeat * length
        return repeat * sum(one() for _ in range(count))

    total = 0
    while position < len(data):
        total += one()
    return total


def iterated_module(size, seed=3):
    rng = random.Random(seed)
    records = prologue(0x100, 0, 0, 0)
    records.append(extdef(["_table_entry", "_other_entry"]))
    data_size = {DATA_SEGMENT: 0, BSS_SEGMENT: 0, CONST_SEGMENT: 0}
    total = sum(len(r) for r in records)
    count = 0
    while total < size:
        segment = DATA_SEGMENT if count % 2 == 0 else CONST_SEGMENT
        offset = data_size[segment] + (16 if count % 7 == 0 else 0)   # a gap now and then
        blocks_bytes = cat(*iterated_blocks(rng, 900))
        added = [lidata32(segment, offset, [blocks_bytes])]
        data_size[segment] = offset + expanded(blocks_bytes)
        if count % 16 == 3:
            # A FIXUPP after an LIDATA patches the record's bytes as the input lays
            # them out: the fixup locations lie inside the blocks.
            added.append(fixupp([fixup(8 + 8 * k, fix_data(1, 2), FLAT_GROUP, 1 + k % 2)
                                 for k in range(4)]))
        if count % 32 == 17:
            data = rng.randbytes(512)
            added.append(ledata32(segment, data_size[segment], data))
            data_size[segment] += len(data)
        if count % 512 == 5:
            # The 16-bit form, with 2-byte repeat counts, in a segment that stays small.
            added.append(lidata16(BSS_SEGMENT, data_size[BSS_SEGMENT],
                                  [block(2, [leaf(3, b"\x01\x02\x03\x04", 2)], 2),
                                   leaf(5, b"\x00\x00", 2)]))
            data_size[BSS_SEGMENT] += 2 * 3 * 4 + 5 * 2
        records += added
        total += sum(len(r) for r in added)
        count += 1
    records[3] = segdef32(data_size[DATA_SEGMENT], DATA_SEG, DATA)
    records[4] = segdef32(data_size[BSS_SEGMENT], BSS_SEG, BSS)
    records[5] = segdef32(data_size[CONST_SEGMENT], CONST_SEG, CONST_CLASS)
    return module(records, "tables.c")


def small_module(seed=4):
    """About 1 KiB: a few functions calling the C library and two imported APIs."""
    rng = random.Random(seed)
    externals = ["__imp__MessageBoxA@16", "__imp__ExitProcess@4", "_printf", "_strlen",
                 "_malloc", "_free"]
    code = bytearray(b"\x55\x8B\xEC")
    subrecords = []
    for i in range(48):
        code += rng.choice(FILLER)
        if i % 8 == 0:
            code += b"\xFF\x15"
            subrecords.append(fixup(len(code), fix_data(1, 2), FLAT_GROUP, 1 + (i // 8) % 2))
        elif i % 3 == 0:
            code += b"\x68"
            subrecords.append(fixup(len(code), fix_data(1, 0), FLAT_GROUP, DATA_SEGMENT))
        else:
            code += b"\xE8"
            subrecords.append(fixup(len(code), fix_data(1, 2), FLAT_GROUP, 3 + i % 4,
                                    segment_relative=False))
        code += u32(0)
    code += b"\x5D\xC3"
    strings = b"Hello from C\x00%s: %d\x00caption\x00" + bytes(64)
    records = prologue(len(code), len(strings), 0x20, 0)
    records += [
        extdef(externals),
        pubdef32(0, TEXT_SEGMENT, [("_main", 0), ("_show_message@8", 0x30), ("_helper", 0x60)]),
        pubdef32(0, DATA_SEGMENT, [("_greeting", 0)]),
        comdef([("_counter", BSS_SEGMENT, communal_length(4))]),
        ledata32(TEXT_SEGMENT, 0, bytes(code)),
        fixupp(subrecords),
        ledata32(DATA_SEGMENT, 0, strings),
    ]
    return module(records, "small.c")


def generate(kind, size=32 * MIB, imports_per_record=1):
    if kind == "code":
        return code_module(size, imports_per_record)
    if kind == "dense":
        return code_module(size, chunk=dense_code_chunk)
    if kind == "dense-mixed":
        return code_module(size, chunk=dense_code_chunk, mixed=True)
    if kind == "names":
        return names_module()
    if kind == "iterated":
        return iterated_module(size)
    if kind == "small":
        return small_module()
    if kind == "coff":
        return coff_code_module(size, imports_per_record)
    if kind == "coff-omf":
        return code_module(0, imports_per_record,
                           chunk_count=coff_chunk_count(size, imports_per_record))
    raise ValueError(kind)


def cached(folder, label, kind, size=32 * MIB, imports_per_record=1):
    """The path of the module in `folder`, generated there when it is missing; a
    change to the generator makes the modules anew."""
    digest = hashlib.sha1()
    here = os.path.dirname(os.path.abspath(__file__))
    for source in ("gen_modules.py", "omf.py", "coff.py"):
        with open(os.path.join(here, source), "rb") as handle:
            digest.update(handle.read())
    path = os.path.join(folder, f"{label}-{digest.hexdigest()[:8]}.obj")
    if not os.path.exists(path):
        data = generate(kind, size, imports_per_record)
        with open(path + ".part", "wb") as handle:
            handle.write(data)
        os.replace(path + ".part", path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["code", "dense", "dense-mixed", "names", "iterated",
                                         "small", "coff", "coff-omf"])
    parser.add_argument("output")
    parser.add_argument("--size", type=float, default=32, help="MiB (code, dense, iterated, coff)")
    parser.add_argument("--imports-per-record", type=int, default=1)
    arguments = parser.parse_args()
    data = generate(arguments.kind, int(arguments.size * MIB), arguments.imports_per_record)
    with open(arguments.output, "wb") as handle:
        handle.write(data)
    print(f"{arguments.output}: {len(data)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
