#!/usr/bin/env python3
"""Compares the Rich header and the DOS stub of `brantle-cli info --json`
with pefile: the key, the entries and whether the key is the checksum of the
bytes before it. The files built here by mingw have no Rich header, so each
one is also copied with its headers moved up 0x80 bytes and a Rich header put
in the room made (once with the key a linker would write, once with another),
which pefile and brantle-cli then read.

    rich_header_agrees_with_pefile.py BRANTLE_CLI FILE...
Exits 77 (skipped) when pefile is not installed."""
import json
import os
import struct
import subprocess
import sys
import tempfile

try:
    import pefile
except ImportError:
    print("pefile is not installed: skipped")
    sys.exit(77)

DANS = 0x536E6144
SHIFT = 0x80
TOOLS = [(0x0102, 0x7809, 3), (0x0104, 0x7809, 41), (0x0093, 0x520D, 17), (0x0001, 0x0000, 120)]
STUB_MESSAGE = b"This program cannot be run in DOS mode"


def rol(value, count):
    count %= 32
    return ((value << count) | (value >> (32 - count))) & 0xFFFFFFFF


def rich_checksum(data, dans, values):
    """The key Microsoft's linkers write (checked against their own output)."""
    total = dans
    for i in range(dans):
        if 0x3C <= i < 0x40:
            continue
        total = (total + rol(data[i], i)) & 0xFFFFFFFF
    for i in range(0, len(values), 2):
        total = (total + rol(values[i], values[i + 1])) & 0xFFFFFFFF
    return total


def with_rich_header(data, key_change):
    """data with its PE headers moved up SHIFT bytes and a Rich header of
    TOOLS at 0x80; None when the headers have no room to move or the file
    has a header there already."""
    data = bytearray(data)
    lfanew = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, lfanew + 6)[0]
    optional = struct.unpack_from("<H", data, lfanew + 20)[0]
    end = lfanew + 24 + optional + 40 * sections
    size_of_headers = struct.unpack_from("<I", data, lfanew + 24 + 60)[0]
    # pefile looks for the header at 0x80 only, where linkers put it.
    dans = 0x80
    if lfanew > dans or end + SHIFT > size_of_headers or any(data[end:end + SHIFT]):
        return None
    data[lfanew + SHIFT:end + SHIFT] = data[lfanew:end]
    data[lfanew:lfanew + SHIFT] = bytes(SHIFT)
    struct.pack_into("<I", data, 0x3C, lfanew + SHIFT)
    values = []
    for product, build, count in TOOLS:
        values += [product << 16 | build, count]
    key = rich_checksum(data, dans, values) ^ key_change
    words = [DANS ^ key, key, key, key] + [value ^ key for value in values]
    header = struct.pack(f"<{len(words)}I", *words) + b"Rich" + struct.pack("<I", key)
    assert dans + len(header) <= lfanew + SHIFT
    data[dans:dans + len(header)] = header
    return bytes(data)


def theirs(path):
    pe = pefile.PE(path, fast_load=True)
    data = pe.__data__
    lfanew = pe.DOS_HEADER.e_lfanew
    rich = pe.parse_rich_header()
    stub_end = lfanew
    want = {"richHeader": {"present": rich is not None}}
    if rich is not None:
        # pefile reads the header from 0x80, where linkers put it.
        stub_end = 0x80
        values = rich["values"]
        want["richHeader"] = {
            "present": True,
            "key": rich["checksum"],
            "checksumValid": rich_checksum(data, 0x80, values) == rich["checksum"],
            "entries": [{"productId": values[i] >> 16, "build": values[i] & 0xFFFF, "count": values[i + 1]}
                        for i in range(0, len(values), 2)],
        }
    stub = bytes(data[0x40:stub_end])
    want["dosStub"] = {"size": max(stub_end - 0x40, 0), "usualMessage": STUB_MESSAGE in stub}
    return want


def ours(cli, path):
    info = json.loads(subprocess.run([cli, "info", "--json", path], check=True, capture_output=True).stdout)
    rich = info["richHeader"]
    got = {"richHeader": {"present": rich["present"]}, "dosStub": info["dosStub"]}
    if rich["present"]:
        got["richHeader"] = {
            "present": True,
            "key": rich["key"],
            "checksumValid": rich["checksumValid"],
            "entries": [{k: entry[k] for k in ("productId", "build", "count")} for entry in rich["entries"]],
        }
    return got


def main():
    cli, files = sys.argv[1], sys.argv[2:]
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            targets = [(path, None)]
            for key_change, label in ((0, "valid"), (0x100, "wrong-key")):
                made = with_rich_header(data, key_change)
                if made is None:
                    continue
                copy = os.path.join(folder, f"{label}-{os.path.basename(path)}")
                with open(copy, "wb") as f:
                    f.write(made)
                targets.append((copy, key_change == 0))
            for target, valid in targets:
                want, got = theirs(target), ours(cli, target)
                checked += 1
                if valid is not None and want["richHeader"].get("checksumValid") != valid:
                    failures.append(f"{target}: the made header does not read as made in pefile")
                if want != got:
                    failures.append(f"{target}:\n  pefile  {json.dumps(want)}\n  brantle {json.dumps(got)}")
    for failure in failures:
        print(failure)
    print(f"{checked} files, {'all agree' if not failures else str(len(failures)) + ' differences'}")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
