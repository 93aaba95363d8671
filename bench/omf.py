"""OMF records built from their fields, for the benchmark modules and the fuzz
seeds. The same vocabulary as the C++ test builder: record(type, contents), name,
u16, u32, index, module([...]) wrapping THEADR ... MODEND."""

import struct


def u8(value):
    return bytes([value & 0xFF])


def u16(value):
    return struct.pack("<H", value & 0xFFFF)


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def index(value):
    """An index field: 1 byte up to 127, else 2 bytes, high byte first with bit 7."""
    if value <= 0x7F:
        return bytes([value])
    return bytes([0x80 | (value >> 8), value & 0xFF])


def name(text):
    """A counted name."""
    data = text.encode("latin-1") if isinstance(text, str) else bytes(text)
    assert len(data) <= 255
    return bytes([len(data)]) + data


def cat(*parts):
    return b"".join(parts)


def record(record_type, contents, checksum=0):
    """A record with its length computed and checksum byte 0 (or the one given)."""
    assert len(contents) + 1 <= 0xFFFF, "record too long"
    return bytes([record_type]) + u16(len(contents) + 1) + contents + bytes([checksum])


def theadr(title="t.c"):
    return record(0x80, name(title))


def modend():
    return record(0x8A, b"\x00")


def module(records, title="t.c"):
    """THEADR, the given records, MODEND."""
    return theadr(title) + b"".join(records) + modend()


# Attribute byte of a SEGDEF: alignment A (5: dword), combination C (2: public),
# B (the segment is exactly 64 KiB or 4 GiB long), P (1: 32-bit segment).
def acbp(align=5, combine=2, big=0, use32=1):
    return (align << 5) | (combine << 2) | (big << 1) | use32


def segdef32(length, segment_name, class_name, overlay_name=1, attributes=None):
    attributes = acbp() if attributes is None else attributes
    return record(0x99, cat(u8(attributes), u32(length), index(segment_name),
                            index(class_name), index(overlay_name)))


def segdef16(length, segment_name, class_name, overlay_name=1, attributes=None):
    attributes = acbp(use32=0) if attributes is None else attributes
    return record(0x98, cat(u8(attributes), u16(length), index(segment_name),
                            index(class_name), index(overlay_name)))


def lnames(names, record_type=0x96):
    return record(record_type, cat(*[name(n) for n in names]))


def extdef(names, record_type=0x8C):
    return record(record_type, cat(*[name(n) + index(0) for n in names]))


def pubdef32(group, segment, publics, record_type=0x91):
    """publics: (name, offset) pairs."""
    body = cat(index(group), index(segment))
    if segment == 0:
        body += u16(0)
    for public_name, offset in publics:
        body += name(public_name) + u32(offset) + index(0)
    return record(record_type, body)


def pubdef16(group, segment, publics, record_type=0x90):
    body = cat(index(group), index(segment))
    if segment == 0:
        body += u16(0)
    for public_name, offset in publics:
        body += name(public_name) + u16(offset) + index(0)
    return record(record_type, body)


def ledata32(segment, offset, data):
    return record(0xA1, cat(index(segment), u32(offset), bytes(data)))


def ledata16(segment, offset, data):
    return record(0xA0, cat(index(segment), u16(offset), bytes(data)))


def leaf(repeat, data, width=4):
    """An iterated data block that holds content bytes."""
    count = u32(repeat) if width == 4 else u16(repeat)
    return cat(count, u16(0), name(bytes(data)))


def block(repeat, inner, width=4):
    """An iterated data block made of inner blocks."""
    count = u32(repeat) if width == 4 else u16(repeat)
    return cat(count, u16(len(inner)), *inner)


def lidata32(segment, offset, blocks):
    return record(0xA3, cat(index(segment), u32(offset), *blocks))


def lidata16(segment, offset, blocks):
    return record(0xA2, cat(index(segment), u16(offset), *blocks))


def fixup(data_offset, fix_data, frame_datum=None, target_datum=None, displacement=None,
          location=9, segment_relative=True):
    """A FIXUP subrecord. fix_data is the fixup data byte (F, frame, T, P, target);
    the datums and the displacement are given when that byte says they are present."""
    first = 0x80 | (0x40 if segment_relative else 0) | (location << 2) | (data_offset >> 8)
    body = cat(u8(first), u8(data_offset & 0xFF), u8(fix_data))
    if frame_datum is not None:
        body += index(frame_datum)
    if target_datum is not None:
        body += index(target_datum)
    if displacement is not None:
        body += u32(displacement)
    return body


def fix_data(frame, target, displacement=False, frame_thread=False, target_thread=False):
    """The fixup data byte: frame method (or frame thread number), target method
    (T0 to T3, or target thread number); P is set when there is no displacement."""
    return ((0x80 if frame_thread else 0) | (frame << 4) | (0x08 if target_thread else 0)
            | (0 if displacement else 0x04) | (target & 3))


def thread(is_frame, method, number, datum=None):
    """A THREAD subrecord; the datum is present for methods below 4."""
    body = u8((0x40 if is_frame else 0) | (method << 2) | number)
    if datum is not None:
        body += index(datum)
    return body


def fixupp(subrecords, record_type=0x9D):
    return record(record_type, cat(*subrecords))


def comdef(entries, record_type=0xB0):
    """entries: (name, data type, length fields) where the length fields are
    already encoded (see communal_length)."""
    return record(record_type, cat(*[name(n) + index(0) + u8(t) + lengths
                                     for n, t, lengths in entries]))


def communal_length(value):
    if value < 0x80:
        return u8(value)
    if value <= 0xFFFF:
        return u8(0x81) + u16(value)
    if value <= 0xFFFFFF:
        return u8(0x84) + struct.pack("<I", value)[:3]
    return u8(0x88) + u32(value)


def coment(comment_class, commentary, comment_type=0x00):
    return record(0x88, cat(u8(comment_type), u8(comment_class), commentary))


def export_definition(exported, internal, ordinal=None):
    flag = 0x80 if ordinal is not None else 0x00
    body = cat(u8(0x02), u8(flag), name(exported), name(internal))
    if ordinal is not None:
        body += u16(ordinal)
    return coment(0xA0, body)
