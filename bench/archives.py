"""Archives of modules for the benchmark and the fuzz seeds: the ar format in
GNU's layout (a big-endian symbol index, long names ended by "/\\n") or in
Microsoft's (a second, little-endian index, long names ended by a zero byte), the
OMF library (a header record, modules at page boundaries, the end record, a
dictionary), and the short import form of one export."""

import struct


def _member(name_field, data):
    header = (name_field.ljust(16) + "0".ljust(12) + "0".ljust(6) + "0".ljust(6) + "644".ljust(8)
              + str(len(data)).ljust(10) + "`\n").encode("latin-1")
    return header + data + (b"\n" if len(data) % 2 else b"")


def _padded(size):
    return 60 + size + size % 2


def ar_archive(members, microsoft=False):
    """members: (name, data, [symbols]) in file order."""
    long_names, fields = b"", []
    for member_name, _, _ in members:
        if len(member_name) <= 15:
            fields.append(member_name + "/")
        else:
            fields.append(f"/{len(long_names)}")
            long_names += member_name.encode("latin-1") + (b"\0" if microsoft else b"/\n")
    symbols = [(symbol.encode("latin-1"), i) for i, (_, _, names) in enumerate(members) for symbol in names]
    names = b"".join(symbol + b"\0" for symbol, _ in symbols)
    first_size = 4 + 4 * len(symbols) + len(names)
    second_size = 4 + 4 * len(members) + 4 + 2 * len(symbols) + len(names)
    offset = 8 + _padded(first_size) + (_padded(second_size) if microsoft else 0)
    offset += _padded(len(long_names)) if long_names else 0
    offsets = []
    for _, data, _ in members:
        offsets.append(offset)
        offset += _padded(len(data))
    first = struct.pack(">I", len(symbols)) + b"".join(struct.pack(">I", offsets[i]) for _, i in symbols) + names
    out = b"!<arch>\n" + _member("/", first)
    if microsoft:
        ordered = sorted(symbols)
        second = (struct.pack("<I", len(members)) + b"".join(struct.pack("<I", o) for o in offsets)
                  + struct.pack("<I", len(ordered)) + b"".join(struct.pack("<H", i + 1) for _, i in ordered)
                  + b"".join(symbol + b"\0" for symbol, _ in ordered))
        out += _member("/", second)
    if long_names:
        out += _member("//", long_names)
    for field, (_, data, _) in zip(fields, members):
        out += _member(field, data)
    return out


def omf_library(modules, page_size=16):
    """modules: (name, module bytes, [symbols]); the dictionary's entries fill its
    buckets in turn rather than by the librarians' hash."""
    out = bytearray(page_size)
    entries = []
    for module_name, data, names in modules:
        page = len(out) // page_size
        out += data
        out += bytes(-len(out) % page_size)
        entries += [(module_name + "!", page)] + [(symbol, page) for symbol in names]
    end_at = len(out)
    dictionary_at = (end_at + 3 + 511) // 512 * 512
    out += bytes(dictionary_at - end_at)
    out[end_at:end_at + 3] = bytes([0xF1]) + struct.pack("<H", dictionary_at - end_at - 3)
    blocks = 0
    while entries:
        block = bytearray(512)
        at = 38
        bucket = 0
        while entries and bucket < 37:
            text, page = entries[0]
            entry = bytes([len(text)]) + text.encode("latin-1") + struct.pack("<H", page)
            if at + len(entry) > 512:
                break
            block[bucket] = at // 2
            block[at:at + len(entry)] = entry
            at += (len(entry) + 1) // 2 * 2
            bucket += 1
            entries.pop(0)
        block[37] = min(at // 2, 0xFF)
        out += block
        blocks += 1
    out[0:3] = bytes([0xF0]) + struct.pack("<H", page_size - 3)
    out[3:10] = struct.pack("<IHB", dictionary_at, blocks, 1)
    return bytes(out)


def short_import(symbol, dll, data=False, name_type=1, ordinal=0):
    """One export in the short import form: code or data, by name type."""
    strings = symbol.encode("latin-1") + b"\0" + dll.encode("latin-1") + b"\0"
    kinds = (1 if data else 0) | (name_type << 2)
    return struct.pack("<HHHHIIHH", 0, 0xFFFF, 0, 0x014C, 0, len(strings), ordinal, kinds) + strings
