#!/usr/bin/env python3
"""Writes PE32 files shaped to make a small file produce a great deal of output:
many entries sharing one long string, so that a reader which copies the string
into every entry multiplies it.

    bench/make_hostile_images.py FOLDER

exports.exe    65,536 export names, all of one function whose address is a
               4 KB forwarder string (about 400 KB)
resources.exe  65,536 resources whose names are one 1,024-unit string of
               three-byte UTF-8 characters (about 533 KB)
combined.exe   every directory at once: the two above with control bytes in
               the shared strings (each escaped as six bytes in JSON), 131,072
               imports and as many delay imports of 31-byte names, 65,536
               relocation blocks, 256 debug entries sharing one 4 KB PDB path,
               4,096 TLS callbacks (about 2 MB)
combined-control-imports.exe
               the same with control bytes in the imported names too
sections.exe   65,535 section headers (the most a file header counts), each
               mapping its own page onto one shared block of raw data
               (about 2.6 MB)
"""
import os
import struct
import sys

IMAGE_BASE = 0x400000
SECTION_RVA = 0x1000
RAW_OFFSET = 0x400


class Section:
    """The bytes of one section from SECTION_RVA on, written by RVA."""

    def __init__(self):
        self.data = bytearray()

    def put(self, rva, raw):
        at = rva - SECTION_RVA
        if len(self.data) < at + len(raw):
            self.data.extend(bytes(at + len(raw) - len(self.data)))
        self.data[at:at + len(raw)] = raw

    def u16(self, rva, value):
        self.put(rva, struct.pack("<H", value))

    def u32(self, rva, value):
        self.put(rva, struct.pack("<I", value))

    def end(self):
        return SECTION_RVA + len(self.data)


def align(value, to):
    return (value + to - 1) // to * to


def image(section, directories):
    """A PE32 file with one section holding section's bytes and the given
    data directories ({index: (rva, size)})."""
    raw_size = align(len(section.data), 0x200)
    virtual_size = align(raw_size, 0x1000)
    headers = bytearray(RAW_OFFSET)
    headers[0:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, 0x80)
    headers[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", headers, 0x84, 0x14C, 1, 0, 0, 0, 0xE0, 0x0102)
    optional = 0x98
    struct.pack_into("<HBBIIIIII", headers, optional, 0x10B, 14, 0, raw_size, raw_size, 0, SECTION_RVA,
                     SECTION_RVA, SECTION_RVA)
    struct.pack_into("<III", headers, optional + 28, IMAGE_BASE, 0x1000, 0x200)
    struct.pack_into("<HHHHHH", headers, optional + 40, 6, 0, 0, 0, 6, 0)
    struct.pack_into("<IIII", headers, optional + 52, 0, SECTION_RVA + virtual_size, RAW_OFFSET, 0)
    struct.pack_into("<HH", headers, optional + 68, 3, 0x8140)
    struct.pack_into("<IIIIII", headers, optional + 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    for index, (rva, size) in directories.items():
        struct.pack_into("<II", headers, optional + 96 + 8 * index, rva, size)
    table = optional + 0xE0
    headers[table:table + 8] = b".data\0\0\0"
    struct.pack_into("<IIIIIIHHI", headers, table + 8, virtual_size, SECTION_RVA, raw_size, RAW_OFFSET, 0, 0, 0, 0,
                     0xC0000040)
    return bytes(headers) + bytes(section.data) + bytes(raw_size - len(section.data))


def exports(section, at, names, forwarder):
    """An export directory at at: one function whose address is forwarder
    (inside the directory), named names times by the one name "n"."""
    name_table = align(at + 0x80 + len(forwarder) + 1, 0x10)
    ordinal_table = name_table + 4 * names
    size = ordinal_table + 2 * names - at
    section.put(at, struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, at + 0x28, 1, 1, names, at + 0x30, name_table,
                                ordinal_table))
    section.put(at + 0x28, b"amp.dll\0")
    section.u32(at + 0x30, at + 0x80)
    section.put(at + 0x38, b"n\0")
    section.put(at + 0x80, forwarder + b"\0")
    section.put(name_table, struct.pack("<I", at + 0x38) * names)
    section.put(ordinal_table, bytes(2 * names))
    return (at, size)


def resources(section, at, leaves, name_units, unit=0x4E00):
    """A resource tree at at: RT_RCDATA, then one directory of leaves entries
    (all named but the last), every name one string of name_units units (all
    unit) and every resource one data entry."""
    named = leaves - 1
    section.put(at, struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1))
    section.put(at + 16, struct.pack("<II", 10, 0x80000000 | 0x20))
    section.put(at + 0x20, struct.pack("<IIHHHH", 0, 0, 0, 0, named, 1))
    string = align(0x30 + 8 * leaves, 4)
    data = string + 2 + 2 * name_units
    entry = struct.pack("<II", 0x80000000 | string, data)
    section.put(at + 0x30, entry * named + struct.pack("<II", 1, data))
    section.put(at + string, struct.pack("<H", name_units) + name_units * struct.pack("<H", unit))
    section.put(at + data, struct.pack("<IIII", SECTION_RVA, 16, 0, 0))
    return (at, data + 16)


def name_list(section, at, functions, name):
    """A thunk list of functions entries, all naming one hint/name entry."""
    hint_name = at + 4 * (functions + 1)
    section.put(at, struct.pack("<I", hint_name) * functions + bytes(4))
    section.put(hint_name, b"\0\0" + name + b"\0")
    return align(hint_name + 2 + len(name) + 1, 4)


def combined(section, imported_name):
    directories = {0: exports(section, 0x1000, 65536, b"F." + b"\x01" * 4093)}
    at = align(section.end(), 0x1000)
    directories[2] = resources(section, at, 65536, 1024, unit=0x0001)
    # Imports and delay imports: two DLLs each, sharing one list of 65,536 names.
    at = align(section.end(), 0x1000)
    thunks = at + 0x100
    end = name_list(section, thunks, 65536, imported_name)
    section.put(at + 0x80, b"amp.dll\0")
    for k in range(2):
        section.put(at + 20 * k, struct.pack("<IIIII", thunks, 0, 0, at + 0x80, thunks))
        section.put(end + 32 * k, struct.pack("<IIIIIIII", 1, at + 0x80, 0, thunks, thunks, 0, 0, 0))
    directories[1] = (at, 60)
    directories[13] = (end, 96)
    # Relocations: 65,536 blocks of one entry and its padding.
    at = align(end + 96, 0x1000)
    section.put(at, struct.pack("<IIHH", 0x1000, 12, 0x3000, 0) * 65536)
    directories[5] = (at, 12 * 65536)
    # Debug: 256 CodeView entries sharing one record with a 4 KB path.
    at = align(section.end(), 0x1000)
    record = at + 256 * 28
    path = b"\x01" * 4095
    record_offset = RAW_OFFSET + record - SECTION_RVA
    section.put(at, struct.pack("<IIHHIIII", 0, 0, 0, 0, 2, 24 + len(path) + 1, record, record_offset) * 256)
    section.put(record, b"RSDS" + bytes(16) + struct.pack("<I", 1) + path + b"\0")
    directories[6] = (at, 256 * 28)
    # TLS: 4,096 callbacks.
    at = align(section.end(), 0x1000)
    section.put(at, struct.pack("<IIIIII", 0, 0, 0, IMAGE_BASE + at + 0x40, 0, 0))
    section.put(at + 0x40, struct.pack("<I", IMAGE_BASE + SECTION_RVA) * 4096 + bytes(4))
    directories[9] = (at, 24)
    return directories


def many_sections(count=0xFFFF):
    """A PE32 file whose section table holds count headers, each its own
    page in memory, all reading one block of 0x200 bytes after the table."""
    table = 0x98 + 0xE0
    raw = align(table + 40 * count, 0x200)
    headers = bytearray(raw)
    headers[0:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, 0x80)
    headers[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", headers, 0x84, 0x14C, count, 0, 0, 0, 0xE0, 0x0102)
    optional = 0x98
    image_size = SECTION_RVA + 0x1000 * count
    struct.pack_into("<HBBIIIIII", headers, optional, 0x10B, 14, 0, 0x200, 0, 0, SECTION_RVA, SECTION_RVA, 0)
    struct.pack_into("<III", headers, optional + 28, IMAGE_BASE, 0x1000, 0x200)
    struct.pack_into("<HHHHHH", headers, optional + 40, 6, 0, 0, 0, 6, 0)
    struct.pack_into("<IIII", headers, optional + 52, 0, image_size, raw, 0)
    struct.pack_into("<HH", headers, optional + 68, 3, 0x8140)
    struct.pack_into("<IIIIII", headers, optional + 72, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    for i in range(count):
        at = table + 40 * i
        headers[at:at + 8] = b".s%05x\0" % i
        struct.pack_into("<IIIIIIHHI", headers, at + 8, 0x1000, SECTION_RVA + 0x1000 * i, 0x200, raw, 0, 0, 0, 0,
                         0x60000020)
    return bytes(headers) + bytes(range(256)) * 2


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    shapes = {
        "exports.exe": lambda s: {0: exports(s, 0x1000, 65536, b"F." + b"f" * 4093)},
        "resources.exe": lambda s: {2: resources(s, 0x1000, 65536, 1024)},
        "combined.exe": lambda s: combined(s, b"x" * 31),
        "combined-control-imports.exe": lambda s: combined(s, b"\x01" * 31),
    }
    for name, shape in shapes.items():
        section = Section()
        directories = shape(section)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(image(section, directories))
    with open(os.path.join(folder, "sections.exe"), "wb") as out:
        out.write(many_sections())


if __name__ == "__main__":
    main()
