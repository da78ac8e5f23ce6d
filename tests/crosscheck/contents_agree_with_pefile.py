#!/usr/bin/env python3
"""Compares what `brantle-cli info --json` reads past the headers with pefile:
exports (with forwarders), delay imports, resources and version strings,
debug entries with their CodeView PDB path, GUID and age, TLS callbacks,
relocation blocks and entries, the exception directory's function entries,
load config fields, the overlay and the computed checksum.

    contents_agree_with_pefile.py BRANTLE_CLI FILE...
Exits 77 (skipped) when pefile is not installed."""
import json
import subprocess
import sys

try:
    import pefile
except ImportError:
    print("pefile is not installed: skipped")
    sys.exit(77)


def text(value):
    return value.decode("latin-1") if isinstance(value, bytes) else value


def struct_fields(struct, keys, renames=None):
    """pefile's values of a structure's fields, by our JSON keys (camelCase of its names)."""
    renames = renames or {}
    return {key: getattr(struct, renames.get(key, key[0].upper() + key[1:])) for key in keys}


EXPORT_FIELDS = ["characteristics", "timeDateStamp", "majorVersion", "minorVersion", "nameRva", "ordinalBase",
                 "numberOfFunctions", "numberOfNames", "addressOfFunctions", "addressOfNames", "addressOfNameOrdinals"]
TLS_FIELDS = ["startAddressOfRawData", "endAddressOfRawData", "addressOfIndex", "addressOfCallBacks",
              "sizeOfZeroFill", "characteristics"]
DEBUG_FIELDS = ["characteristics", "timeDateStamp", "majorVersion", "minorVersion", "type", "size", "rva",
                "pointerToRawData"]


DELAY_DESCRIPTOR_FIELDS = {"attributes": "grAttrs", "nameRva": "szName", "moduleHandleRva": "phmod",
                           "importAddressTableRva": "pIAT", "importNameTableRva": "pINT",
                           "boundImportAddressTableRva": "pBoundIAT", "unloadInformationTableRva": "pUnloadIAT",
                           "timeDateStamp": "dwTimeStamp"}


def exports_of(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        return None
    directory = pe.DIRECTORY_ENTRY_EXPORT
    # pefile lists the named functions in name order first; brantle lists by ordinal.
    functions = sorted(({"ordinal": s.ordinal, "rva": s.address, "name": text(s.name), "forwarder": text(s.forwarder)}
                        for s in directory.symbols), key=lambda f: f["ordinal"])
    result = {"dllName": text(directory.name)}
    result.update(struct_fields(directory.struct, EXPORT_FIELDS, {"nameRva": "Name", "ordinalBase": "Base"}))
    result["functions"] = functions
    return result


def delay_imports_of(pe):
    result = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        base = pe.OPTIONAL_HEADER.ImageBase
        functions = [{"name": text(f.name) if f.name else None, "ordinal": None if f.name else f.ordinal,
                      "hint": f.hint, "iatRva": f.address - base if f.address else None} for f in entry.imports]
        item = {"name": text(entry.dll), "functionCount": len(functions), "functions": functions}
        item.update(struct_fields(entry.struct, DELAY_DESCRIPTOR_FIELDS.keys(), DELAY_DESCRIPTOR_FIELDS))
        result.append(item)
    return result


def resource_key(entry):
    return str(entry.name) if entry.name is not None else entry.id


def resources_of(pe):
    result = []
    for type_entry in getattr(getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None), "entries", []):
        if type_entry.name is not None:
            type_name = str(type_entry.name)
        else:
            # An id with no RT_ name is shown as its number, in text.
            type_name = pefile.RESOURCE_TYPE.get(type_entry.id, str(type_entry.id))
        for name_entry in getattr(getattr(type_entry, "directory", None), "entries", []):
            for language in getattr(getattr(name_entry, "directory", None), "entries", []):
                data = language.data.struct
                result.append({"type": type_name, "name": resource_key(name_entry), "language": language.id,
                               "rva": data.OffsetToData, "size": data.Size})
    return result


def version_info_of(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                for key, value in table.entries.items():
                    # pefile keeps the UTF-16 strings as UTF-8 bytes.
                    strings.setdefault(key.decode("utf-8"), value.decode("utf-8"))
    return strings or None


def guid_of(cv):
    tail = bytes([cv.Signature_Data4, cv.Signature_Data5]) + bytes(cv.Signature_Data6)
    return "{%08X-%04X-%04X-%s-%s}" % (cv.Signature_Data1, cv.Signature_Data2, cv.Signature_Data3,
                                        tail[:2].hex().upper(), tail[2:].hex().upper())


def debug_of(pe):
    result = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        item = struct_fields(entry.struct, DEBUG_FIELDS, {"rva": "AddressOfRawData", "size": "SizeOfData"})
        cv = entry.entry
        if cv is not None and getattr(cv, "CvSignature", b"") == b"RSDS":
            item.update({"pdb": text(cv.PdbFileName).rstrip("\0"), "guid": guid_of(cv), "age": cv.Age})
        result.append(item)
    return result


def tls_of(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        return None
    plus = pe.OPTIONAL_HEADER.Magic == 0x20B
    address = pe.DIRECTORY_ENTRY_TLS.struct.AddressOfCallBacks
    callbacks = []
    while address and len(callbacks) < 1024:
        rva = address - pe.OPTIONAL_HEADER.ImageBase
        value = pe.get_qword_at_rva(rva) if plus else pe.get_dword_at_rva(rva)
        if not value:
            break
        callbacks.append(value)
        address += 8 if plus else 4
    result = struct_fields(pe.DIRECTORY_ENTRY_TLS.struct, TLS_FIELDS)
    result["callbacks"] = callbacks
    return result


def relocations_of(pe):
    blocks = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    pages = [{"pageRva": block.struct.VirtualAddress, "blockSize": block.struct.SizeOfBlock,
              "entries": [{"type": entry.type, "rva": entry.rva} for entry in block.entries]} for block in blocks]
    return {"blocks": len(blocks), "entries": sum(len(block.entries) for block in blocks), "pages": pages}


def exception_of(pe):
    """The function entries pefile reads (x64 and Itanium only); [] for none."""
    return [{"beginAddress": e.struct.BeginAddress, "endAddress": e.struct.EndAddress,
             "unwindInfoAddress": e.struct.UnwindData} for e in getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", None) or []]


PEFILE_LOAD_CONFIG_NAMES = {"size": "Size", "seHandlerTable": "SEHandlerTable", "seHandlerCount": "SEHandlerCount",
                            "csdVersion": "CSDVersion", "dependentLoadFlags": "Reserved1",
                            "chpeMetadataPointer": "CHPEMetadataPointer"}
# pefile's PE32 layout runs two names together after Reserved2 (a missing
# comma), so from GuardRFVerifyStackPointerFunctionPointer on its PE32 fields
# lie 4 bytes off: those are left out of the comparison for PE32.
PEFILE_PE32_LOAD_CONFIG_END = "guardRFVerifyStackPointerFunctionPointer"


def load_config_of(pe, ours):
    if not hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG") or ours is None:
        return None if not hasattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG") else "present"
    struct = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    view = {}
    pe32 = pe.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE
    for key in ours:
        if pe32 and key == PEFILE_PE32_LOAD_CONFIG_END:
            break
        name = PEFILE_LOAD_CONFIG_NAMES.get(key, key[0].upper() + key[1:])
        if not hasattr(struct, name) and key == "dependentLoadFlags":
            name = "DependentLoadFlags"
        if hasattr(struct, name):
            view[key] = getattr(struct, name)
    return view


def overlay_of(pe, size):
    start = pe.get_overlay_data_start_offset()
    return None if start is None else {"offset": start, "size": size - start}


def comparable(ours, key):
    """Our object cut to what pefile also gives."""
    value = ours[key]
    if key == "debug":
        return [{k: v for k, v in item.items() if k != "typeName" and (v is not None or k not in ("pdb", "guid",
                                                                                                   "age"))}
                for item in value]
    if key == "relocations" and value is not None and value["unlistedEntries"] == 0:
        pages = [{"pageRva": page["pageRva"], "blockSize": page["blockSize"],
                  "entries": [{"type": entry["type"], "rva": entry["rva"]} for entry in page["entries"]]}
                 for page in value["pages"]]
        return {"blocks": value["blocks"], "entries": value["entries"], "pages": pages}
    if key == "exception":
        # null without a directory; the JSON lists the first entries of a very long one.
        return [] if value is None else value["entries"]
    return value


def listed_exception_entries(ours):
    """How many function entries the JSON lists of those read; None: all of them."""
    value = ours["exception"]
    return len(value["entries"]) if value is not None and value["entryCount"] > len(value["entries"]) else None


def main():
    cli, files = sys.argv[1], sys.argv[2:]
    failures = []
    skipped = 0
    for path in files:
        try:
            pe = pefile.PE(path)
        except pefile.PEFormatError:
            skipped += 1  # not a PE file to pefile either
            continue
        ours = json.loads(subprocess.run([cli, "info", "--json", path], check=True, capture_output=True).stdout)
        with open(path, "rb") as f:
            size = len(f.read())
        theirs = {
            "exports": exports_of(pe),
            "delayImports": delay_imports_of(pe),
            "resources": resources_of(pe),
            "versionInfo": version_info_of(pe),
            "debug": debug_of(pe),
            "tls": tls_of(pe),
            "relocations": relocations_of(pe),
            "exception": exception_of(pe)[:listed_exception_entries(ours)],
            "loadConfig": load_config_of(pe, ours["loadConfig"]),
            "overlay": overlay_of(pe, size),
            "computedChecksum": pe.generate_checksum(),
        }
        if ours["loadConfig"] is not None:
            ours["loadConfig"] = {k: v for k, v in ours["loadConfig"].items() if k in (theirs["loadConfig"] or {})}
        for key, want in theirs.items():
            got = comparable(ours, key)
            if want != got:
                failures.append(f"{path} {key}:\n  pefile  {json.dumps(want)[:600]}\n  brantle {json.dumps(got)[:600]}")
    for failure in failures:
        print(failure)
    print(f"{len(files) - skipped} files, {'all agree' if not failures else str(len(failures)) + ' differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
