#!/usr/bin/env python3
"""Compares the triage facts of `brantle-cli info --json` with pefile and
hashlib: the MD5, SHA-1 and SHA-256 of the whole file, the imphash
(pefile's get_imphash()), and each section's MD5 and entropy
(section.get_hash_md5() and section.get_entropy(), the entropy to 1e-3).
The same facts must come out of `scan` on one line per file.

    hashes_agree_with_pefile.py BRANTLE_CLI FILE...
Exits 77 (skipped) when pefile is not installed."""
import hashlib
import json
import subprocess
import sys

try:
    import pefile
except ImportError:
    print("pefile is not installed: skipped")
    sys.exit(77)


def theirs_of(path, pe):
    with open(path, "rb") as f:
        data = f.read()
    imphash = pe.get_imphash()
    return {
        "md5": hashlib.md5(data).hexdigest(),
        "sha1": hashlib.sha1(data).hexdigest(),
        "sha256": hashlib.sha256(data).hexdigest(),
        "imphash": imphash if imphash else None,
        "sections": [(s.get_hash_md5(), s.get_entropy()) for s in pe.sections],
    }


def ours_of(info):
    hashes = info["hashes"]
    return {
        "md5": hashes["md5"],
        "sha1": hashes["sha1"],
        "sha256": hashes["sha256"],
        "imphash": hashes["imphash"],
        "sections": [(s["md5"], s["entropy"]) for s in info["sections"]],
    }


def differences(path, want, got):
    found = []
    for key in ("md5", "sha1", "sha256", "imphash"):
        if want[key] != got[key]:
            found.append(f"{path} {key}: pefile {want[key]} brantle {got[key]}")
    if len(want["sections"]) != len(got["sections"]):
        found.append(f"{path} sections: pefile {len(want['sections'])} brantle {len(got['sections'])}")
    for index, ((md5, entropy), (our_md5, our_entropy)) in enumerate(zip(want["sections"], got["sections"])):
        if md5 != our_md5 or our_entropy is None or abs(entropy - our_entropy) > 1e-3:
            found.append(f"{path} section {index}: pefile {md5} {entropy:.3f} brantle {our_md5} {our_entropy}")
    return found


def main():
    cli, files = sys.argv[1], sys.argv[2:]
    failures = []
    checked = []
    for path in files:
        try:
            pe = pefile.PE(path)
        except pefile.PEFormatError:
            continue  # not a PE file to pefile either
        checked.append(path)
        ours = json.loads(subprocess.run([cli, "info", "--json", path], check=True, capture_output=True).stdout)
        failures += differences(path, theirs_of(path, pe), ours_of(ours))
    # scan prints the same facts, and --fields keeps just them.
    scan = subprocess.run([cli, "scan", "--fields", "sections,hashes", *checked], capture_output=True, check=True)
    for path, line in zip(checked, scan.stdout.decode().splitlines()):
        info = json.loads(line)
        if list(info) != ["path", "sections", "hashes"]:
            failures.append(f"{path} scan --fields: keys {list(info)}")
            continue
        failures += differences(path, theirs_of(path, pefile.PE(path)), ours_of(info))
    for failure in failures:
        print(failure)
    print(f"{len(checked)} files, {'all agree' if not failures else str(len(failures)) + ' differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
