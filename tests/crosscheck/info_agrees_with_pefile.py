#!/usr/bin/env python3
"""Compares `brantle-cli info --json` with pefile on real files: every header
value, the five data directories, the section table and the imports (names,
ordinals, hints and import address table slots); long section names ("/4")
with objdump's. With --rebuild, each file is first rebuilt in a copy and the copy
must read the same in pefile as the original does, with a Size Of Image the
loader accepts and a checksum that is right (or zero, where it was zero).

    info_agrees_with_pefile.py BRANTLE_CLI FILE...
Exits 77 (skipped) when pefile is not installed."""
import json
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import pefile
except ImportError:
    print("pefile is not installed: skipped")
    sys.exit(77)

DIRECTORIES = {"export": 0, "import": 1, "resources": 2, "exception": 3, "security": 4, "baseReloc": 5,
               "debug": 6, "architecture": 7, "globalPtr": 8, "tls": 9, "loadConfig": 10, "boundImport": 11,
               "iat": 12, "delayImport": 13, "clr": 14, "reserved": 15}

HEADER = {  # info key: (pefile header, attribute)
    "entryPoint": ("OPTIONAL_HEADER", "AddressOfEntryPoint"),
    "imageBase": ("OPTIONAL_HEADER", "ImageBase"),
    "sizeOfImage": ("OPTIONAL_HEADER", "SizeOfImage"),
    "baseOfCode": ("OPTIONAL_HEADER", "BaseOfCode"),
    "baseOfData": ("OPTIONAL_HEADER", "BaseOfData"),
    "sectionAlignment": ("OPTIONAL_HEADER", "SectionAlignment"),
    "fileAlignment": ("OPTIONAL_HEADER", "FileAlignment"),
    "subsystem": ("OPTIONAL_HEADER", "Subsystem"),
    "numberOfSections": ("FILE_HEADER", "NumberOfSections"),
    "timeDateStamp": ("FILE_HEADER", "TimeDateStamp"),
    "sizeOfHeaders": ("OPTIONAL_HEADER", "SizeOfHeaders"),
    "characteristics": ("FILE_HEADER", "Characteristics"),
    "checksum": ("OPTIONAL_HEADER", "CheckSum"),
    "sizeOfOptionalHeader": ("FILE_HEADER", "SizeOfOptionalHeader"),
}


def pefile_view(path):
    pe = pefile.PE(path)
    plus = pe.OPTIONAL_HEADER.Magic == 0x20B
    header = {}
    for key, (part, name) in HEADER.items():
        if plus and key == "baseOfData":
            continue
        header[key] = getattr(getattr(pe, part), name)
    extra = ["Machine", "PointerToSymbolTable", "NumberOfSymbols", "Magic", "MajorLinkerVersion",
             "MinorLinkerVersion", "SizeOfCode", "SizeOfInitializedData", "SizeOfUninitializedData",
             "MajorOperatingSystemVersion", "MinorOperatingSystemVersion", "MajorImageVersion",
             "MinorImageVersion", "MajorSubsystemVersion", "MinorSubsystemVersion", "Reserved1",
             "DllCharacteristics", "SizeOfStackReserve", "SizeOfStackCommit", "SizeOfHeapReserve",
             "SizeOfHeapCommit", "LoaderFlags", "NumberOfRvaAndSizes"]
    for name in extra:
        part = pe.FILE_HEADER if hasattr(pe.FILE_HEADER, name) else pe.OPTIONAL_HEADER
        key = "win32VersionValue" if name == "Reserved1" else name[0].lower() + name[1:]
        header[key] = getattr(part, name)
    dirs = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    directories = {key: {"rva": dirs[i].VirtualAddress if i < len(dirs) else 0,
                         "size": dirs[i].Size if i < len(dirs) else 0} for key, i in DIRECTORIES.items()}
    sections = [{"name": s.Name.rstrip(b"\0").decode("latin-1"), "vOffset": s.VirtualAddress,
                 "vSize": s.Misc_VirtualSize, "rOffset": s.PointerToRawData, "rSize": s.SizeOfRawData,
                 "pointerToRelocations": s.PointerToRelocations, "pointerToLinenumbers": s.PointerToLinenumbers,
                 "numberOfRelocations": s.NumberOfRelocations, "numberOfLinenumbers": s.NumberOfLinenumbers,
                 "flags": s.Characteristics} for s in pe.sections]
    # pefile keeps the two reserved arrays as bytes; brantle has a row per word.
    dos = {}
    for name in DOS_HEADER_FIELDS:
        value = getattr(pe.DOS_HEADER, name)
        if isinstance(value, bytes):
            for i in range(len(value) // 2):
                dos[f"{name}_{i}"] = int.from_bytes(value[2 * i:2 * i + 2], "little")
        else:
            dos[name] = value
    imports = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        base = pe.OPTIONAL_HEADER.ImageBase
        functions = [{"name": f.name.decode("latin-1") if f.name else None,
                      "ordinal": None if f.name else f.ordinal, "hint": f.hint,
                      "iatRva": f.address - base if f.address else None} for f in entry.imports]
        item = {"name": entry.dll.decode("latin-1"), "functionCount": len(functions), "functions": functions}
        # The descriptor the DLL was read from, field by field.
        for key, name in IMPORT_DESCRIPTOR_FIELDS.items():
            item[key] = getattr(entry.struct, name)
        imports.append(item)
    return {"pe32plus": plus, "dosHeader": dos, "header": header, "dataDirectories": directories,
            "sections": sections, "imports": imports}


DOS_HEADER_FIELDS = ["e_magic", "e_cblp", "e_cp", "e_crlc", "e_cparhdr", "e_minalloc", "e_maxalloc", "e_ss", "e_sp",
                     "e_csum", "e_ip", "e_cs", "e_lfarlc", "e_ovno", "e_res", "e_oemid", "e_oeminfo", "e_res2",
                     "e_lfanew"]


IMPORT_DESCRIPTOR_FIELDS = {"originalFirstThunk": "OriginalFirstThunk", "timeDateStamp": "TimeDateStamp",
                            "forwarderChain": "ForwarderChain", "nameRva": "Name", "firstThunk": "FirstThunk"}


def loader_faults(path, stored_checksum):
    """What the loader would refuse or find stale in a rebuilt file: a Size Of
    Image that is not a multiple of Section Alignment, a checksum that was
    kept (it is recomputed when the original had one) or made (a zero stays)."""
    pe = pefile.PE(path)
    faults = []
    alignment = pe.OPTIONAL_HEADER.SectionAlignment
    if alignment and pe.OPTIONAL_HEADER.SizeOfImage % alignment:
        faults.append(f"{path}: Size Of Image {pe.OPTIONAL_HEADER.SizeOfImage:#x} is not a multiple of "
                      f"Section Alignment {alignment:#x}")
    if stored_checksum and not pe.verify_checksum():
        faults.append(f"{path}: checksum {pe.OPTIONAL_HEADER.CheckSum:#x}, pefile computes "
                      f"{pe.generate_checksum():#x}")
    if not stored_checksum and pe.OPTIONAL_HEADER.CheckSum:
        faults.append(f"{path}: a checksum of zero became {pe.OPTIONAL_HEADER.CheckSum:#x}")
    return faults


def brantle_view(cli, path):
    info = json.loads(subprocess.run([cli, "info", "--json", path], check=True, capture_output=True).stdout)
    view = {key: info[key] for key in ("pe32plus", "dosHeader", "header", "dataDirectories", "sections", "imports")}
    # The sections' digests are hashes_agree_with_pefile.py's to compare.
    view["sections"] = [{k: v for k, v in s.items() if k not in ("md5", "entropy", "longName")}
                        for s in view["sections"]]
    return view


def objdump_long_names(path):
    """The section names objdump shows where the header holds "/N"; None
    without an objdump that reads PE files."""
    for tool in ("x86_64-w64-mingw32-objdump", "i686-w64-mingw32-objdump", "objdump"):
        if shutil.which(tool):
            run = subprocess.run([tool, "-h", path], capture_output=True, text=True)
            if run.returncode == 0:
                return re.findall(r"^\s*\d+ (\S+)", run.stdout, re.MULTILINE)
    return None


def long_name_differences(cli, path):
    """Names "/N" resolved through the string table read as objdump reads them."""
    info = json.loads(subprocess.run([cli, "info", "--json", path], check=True, capture_output=True).stdout)
    ours = [s["longName"] or s["name"] for s in info["sections"]]
    if all(s["longName"] is None for s in info["sections"]):
        return []
    theirs = objdump_long_names(path)
    if theirs is None or theirs == ours:
        return []
    return [f"{path} long section names: objdump {theirs}\n  brantle {ours}"]


def differences(label, want, got):
    if want == got:
        return []
    return [f"{label}: pefile {json.dumps(want)}\n{' ' * len(label)}  brantle {json.dumps(got)}"]


def main():
    args = sys.argv[1:]
    rebuild = args[:1] == ["--rebuild"]
    if rebuild:
        args = args[1:]
    cli, files = args[0], args[1:]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            original = pefile_view(path)
            if rebuild:
                copy = f"{work}/{path.rsplit('/', 1)[-1]}"
                shutil.copyfile(path, copy)
                subprocess.run([cli, "rebuild", copy], check=True, capture_output=True)
                rebuilt = pefile_view(copy)
                failures += loader_faults(copy, original["header"]["checksum"])
                # Packing moves the sections in the file and sets the sizes it
                # recomputes, and drops the symbol table that followed the
                # last section; everything else reads the same.
                # A signature after the last section is dropped with the rest
                # of the trailing data, and its entry becomes zero.
                if original["dataDirectories"]["security"]["size"]:
                    original["dataDirectories"]["security"] = {"rva": 0, "size": 0}
                for view in (original, rebuilt):
                    view["sections"] = [{k: v for k, v in s.items() if k not in ("rOffset", "rSize")}
                                        for s in view["sections"]]
                    for key in ("checksum", "sizeOfHeaders", "sizeOfImage", "pointerToSymbolTable",
                                "numberOfSymbols"):
                        view["header"].pop(key, None)
                for key in original:
                    failures += differences(f"{path} rebuilt {key}", original[key], rebuilt[key])
                continue
            got = brantle_view(cli, path)
            for key in original:
                failures += differences(f"{path} {key}", original[key], got[key])
            failures += long_name_differences(cli, path)
    for failure in failures:
        print(failure)
    print(f"{len(files)} files, {'all agree' if not failures else str(len(failures)) + ' differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
