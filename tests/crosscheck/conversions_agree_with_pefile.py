#!/usr/bin/env python3
"""Compares `brantle-cli convert` with pefile's address mapping on real files:
for addresses at the start, the middle and the end of every section's raw
data and of the headers, the offset of an RVA and the RVA of an offset must
agree (pefile's get_offset_from_rva and get_rva_from_offset, which round raw
offsets and section addresses as the loader does).

    conversions_agree_with_pefile.py BRANTLE_CLI FILE...
Exits 77 (skipped) when pefile is not installed."""
import re
import subprocess
import sys

try:
    import pefile
except ImportError:
    print("pefile is not installed: skipped")
    sys.exit(77)

LINE = re.compile(r"VA=([0-9A-F]+) RVA=([0-9A-F]+) Offset=([0-9A-F]+)")


def convert(cli, path, kind, value):
    run = subprocess.run([cli, "convert", path, f"--{kind}", f"{value:X}"], capture_output=True, text=True)
    match = LINE.search(run.stdout)
    if run.returncode != 0 or not match:
        return None
    return {"rva": int(match.group(2), 16), "offset": int(match.group(3), 16)}


def samples(pe):
    """(rva, offset) pairs that pefile maps both ways."""
    pairs = []
    headers = min(pe.OPTIONAL_HEADER.SizeOfHeaders, len(pe.__data__))
    for offset in (0, 0x3C, headers // 2, headers - 1):
        if offset >= 0:
            pairs.append((offset, offset))
    for section in pe.sections:
        start = section.get_PointerToRawData_adj()
        length = min(section.SizeOfRawData, section.Misc_VirtualSize or section.SizeOfRawData,
                     len(pe.__data__) - start)
        if section.PointerToRawData == 0 or length <= 0:
            continue
        for within in (0, length // 2, length - 1):
            offset = start + within
            if pe.get_section_by_offset(offset) is not section:
                continue
            rva = pe.get_rva_from_offset(offset)
            if pe.get_section_by_rva(rva) is section:
                pairs.append((rva, offset))
    return pairs


def main():
    cli, files = sys.argv[1], sys.argv[2:]
    failures = []
    count = 0
    for path in files:
        pe = pefile.PE(path, fast_load=True)
        for rva, offset in samples(pe):
            count += 1
            want_offset = pe.get_offset_from_rva(rva)
            got = convert(cli, path, "rva", rva)
            if got is None or got["offset"] != want_offset:
                failures.append(f"{path}: RVA {rva:#x}: pefile offset {want_offset:#x}, brantle {got}")
            want_rva = pe.get_rva_from_offset(offset)
            got = convert(cli, path, "offset", offset)
            if got is None or got["rva"] != want_rva:
                failures.append(f"{path}: offset {offset:#x}: pefile RVA {want_rva:#x}, brantle {got}")
    for failure in failures:
        print(failure)
    print(f"{len(files)} files, {count} addresses, {'all agree' if not failures else str(len(failures)) + ' differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
