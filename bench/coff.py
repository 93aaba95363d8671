"""COFF objects for 32-bit x86 built from their sections, symbols and relocations,
for the benchmark modules and the fuzz seeds: the same shapes compilers for
Windows write (MinGW's gcc, clang, Microsoft's compiler).

    obj = CoffObject()
    text = obj.section(".text", CODE, code)
    obj.relocate(text, 1, obj.external("_f"), REL32)
    data = obj.build()            # or obj.build(bigobj=True)
"""

import struct

I386 = 0x014C
DIR32, REL32 = 0x0006, 0x0014

# Section characteristics: contents, alignment, access.
CODE = 0x60500020          # code, 16-byte aligned, execute and read
DATA = 0xC0300040          # initialised data, 4-byte aligned, read and write
RDATA = 0x40300040         # read-only data, 4-byte aligned
BSS = 0xC0300080           # uninitialised data, 4-byte aligned
COMDAT = 0x00001000
LINK_REMOVE = 0x00000800
LINK_INFO = 0x00000200
DEBUG = 0x42100040         # discardable read-only data, 1-byte aligned
RELOCATION_OVERFLOW = 0x01000000

EXTERNAL, STATIC, FILE, WEAK_EXTERNAL = 2, 3, 103, 105
SELECT_NODUPLICATES, SELECT_ANY, SELECT_SAME_SIZE, SELECT_ASSOCIATIVE, SELECT_LARGEST = 1, 2, 3, 5, 6

BIGOBJ_CLASS_ID = bytes([0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                         0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8])
WHOLE_PROGRAM_CLASS_ID = bytes([0x38, 0xFE, 0xB3, 0x0C, 0xA5, 0xD9, 0xAB, 0x4D,
                                0xAC, 0x9B, 0xD6, 0xB6, 0x22, 0x26, 0x53, 0xC2])


def aligned(characteristics, alignment):
    """The characteristics with another alignment in bytes."""
    field = alignment.bit_length()
    return (characteristics & ~0x00F00000) | (field << 20)


class CoffObject:
    def __init__(self, machine=I386):
        self.machine = machine
        self.sections = []   # [name, characteristics, data or None, size, relocations]
        self.symbols = []    # (name, value, section, storage class, [aux records])
        self.entries = 0

    def section(self, name, characteristics, data=b"", size=None):
        """Adds a section; data None (with a size) for uninitialised data. Returns
        its number, from 1."""
        self.sections.append([name, characteristics, data,
                              len(data) if data is not None else size, []])
        return len(self.sections)

    def relocate(self, section, offset, symbol, kind=DIR32):
        self.sections[section - 1][4].append((offset, symbol, kind))

    def symbol(self, name, value, section, storage_class, aux=()):
        index = self.entries
        self.symbols.append((name, value, section, storage_class, list(aux)))
        self.entries += 1 + len(aux)
        return index

    def external(self, name, value=0, section=0):
        return self.symbol(name, value, section, EXTERNAL)

    def static(self, name, value, section):
        return self.symbol(name, value, section, STATIC)

    def section_symbol(self, section, selection=0, associated=0):
        """The static symbol of a section, with its section definition."""
        name, _, _, size, relocations = self.sections[section - 1]
        aux = struct.pack("<IHHIHB3x", size, min(len(relocations), 0xFFFF), 0, 0,
                          associated, selection)
        return self.symbol(name, 0, section, STATIC, [aux])

    def file(self, file_name):
        data = file_name.encode("latin-1")
        records = [data[k:k + 18].ljust(18, b"\x00") for k in range(0, max(len(data), 1), 18)]
        return self.symbol(".file", 0, -2, FILE, records)

    def build(self, bigobj=False):
        header_size = 56 if bigobj else 20
        symbol_size = 20 if bigobj else 18
        strings = bytearray()

        def name_field(name, for_section):
            data = name.encode("latin-1")
            if len(data) <= 8:
                return data.ljust(8, b"\x00")
            offset = 4 + len(strings)
            strings.extend(data + b"\x00")
            if for_section:
                return b"/" + str(offset).encode().ljust(7, b"\x00")
            return struct.pack("<II", 0, offset)

        at = header_size + 40 * len(self.sections)
        table = bytearray()
        contents = bytearray()
        for name, characteristics, data, size, relocations in self.sections:
            raw = at if data else 0
            at += len(data or b"")
            overflow = len(relocations) > 0xFFFE
            entries = len(relocations) + (1 if overflow else 0)
            relocations_at = at if relocations else 0
            at += 10 * entries
            table += name_field(name, True)
            table += struct.pack("<IIIIIIHHI", 0, 0, size, raw, relocations_at, 0,
                                 0xFFFF if overflow else len(relocations), 0,
                                 characteristics | (RELOCATION_OVERFLOW if overflow else 0))
            contents += data or b""
            if overflow:
                contents += struct.pack("<IIH", entries, 0, 0)
            contents += b"".join(struct.pack("<IIH", *r) for r in relocations)
        symbols = bytearray()
        for name, value, section, storage_class, aux in self.symbols:
            symbols += name_field(name, False)
            symbols += struct.pack("<Ii" if bigobj else "<Ih", value, section)
            symbols += struct.pack("<HBB", 0, storage_class, len(aux))
            symbols += b"".join(record.ljust(symbol_size, b"\x00") for record in aux)
        if bigobj:
            header = struct.pack("<HHHHI", 0, 0xFFFF, 2, self.machine, 0) + BIGOBJ_CLASS_ID
            header += struct.pack("<IIIIIII", 0, 0, 0, 0, len(self.sections), at, self.entries)
        else:
            header = struct.pack("<HHIIIHH", self.machine, len(self.sections), 0, at,
                                 self.entries, 0, 0)
        return (bytes(header) + bytes(table) + bytes(contents) + bytes(symbols)
                + struct.pack("<I", 4 + len(strings)) + bytes(strings))


def whole_program_object(machine=I386):
    """The anonymous header of an object compiled for whole-program optimisation."""
    return (struct.pack("<HHHHI", 0, 0xFFFF, 1, machine, 0) + WHOLE_PROGRAM_CLASS_ID
            + struct.pack("<I", 16) + bytes(16))
