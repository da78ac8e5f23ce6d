#pragma once
// The on-disk structures of a PE file, one table each. Offsets count from
// the structure's start; a pointer-sized field has a second, wider place in
// PE32+. The header fields have their own table (kHeaderFields), with the
// main window's boxes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pe/FieldTable.h"
#include "pe/PeSummary.h"
#include "pe/SectionHeaderFields.h"

// Names of values, for the tables' Names column.
std::string DebugTypeNames(std::uint64_t type);
std::string ClrFlagNames(std::uint64_t flags);

// The sixteen data directories, in index order.
struct DataDirectoryRow {
    std::size_t Index;
    std::string_view Label;    // "Base Reloc": info, the tree
    std::string_view JsonKey;  // "baseReloc"
    std::string_view SetName;  // "BaseReloc": `set BaseReloc.Rva=…`
    std::string_view Holds;    // "base relocation data", as a message names it
    bool RvaIsFileOffset;      // the certificate table is placed by file offset
    // The summary's own fields for the five entries `info` always showed.
    std::int32_t TFileStruct::*SummaryRva = nullptr;
    std::int32_t TFileStruct::*SummarySize = nullptr;
};

inline constexpr std::array<DataDirectoryRow, PeLayout::kDataDirectoryCount> kDataDirectories{{
    {0, "Export", "export", "Export", "export data", false, &TFileStruct::ExportTable, &TFileStruct::ExportTableSize},
    {1, "Import", "import", "Import", "import data", false, &TFileStruct::ImportTable, &TFileStruct::ImportTableSize},
    {2, "Resources", "resources", "Resources", "resource data", false, &TFileStruct::Resources,
     &TFileStruct::ResourcesSize},
    {3, "Exception", "exception", "Exception", "exception data", false},
    {4, "Security", "security", "Security", "certificate data", true},
    {5, "Base Reloc", "baseReloc", "BaseReloc", "base relocation data", false},
    {6, "Debug", "debug", "Debug", "debug data", false},
    {7, "Architecture", "architecture", "Architecture", "architecture data", false},
    {8, "Global Ptr", "globalPtr", "GlobalPtr", "global pointer data", false},
    {9, "TLS", "tls", "Tls", "TLS data", false, &TFileStruct::TlsTable, &TFileStruct::TlsTableSize},
    {10, "Load Config", "loadConfig", "LoadConfig", "load configuration data", false},
    {11, "Bound Import", "boundImport", "BoundImport", "bound import data", false},
    {12, "IAT", "iat", "Iat", "import address table", false, &TFileStruct::Iat, &TFileStruct::IatSize},
    {13, "Delay Import", "delayImport", "DelayImport", "delay import data", false},
    {14, "CLR", "clr", "Clr", "CLR runtime header", false},
    {15, "Reserved", "reserved", "Reserved", "data of directory 15", false},
}};

// The row by its JSON key; at compile time a key the table lacks does not compile.
constexpr const DataDirectoryRow& DataDirectoryByKey(std::string_view key) {
    for (const DataDirectoryRow& row : kDataDirectories) {
        if (row.JsonKey == key) return row;
    }
    throw "no such data directory";
}

// Indices into the data directories, by the table's keys.
namespace DataDirectoryIndex {
inline constexpr std::size_t kExport = DataDirectoryByKey("export").Index;
inline constexpr std::size_t kImport = DataDirectoryByKey("import").Index;
inline constexpr std::size_t kResource = DataDirectoryByKey("resources").Index;
inline constexpr std::size_t kException = DataDirectoryByKey("exception").Index;
inline constexpr std::size_t kCertificate = DataDirectoryByKey("security").Index;  // its "RVA" is a file offset
inline constexpr std::size_t kBaseReloc = DataDirectoryByKey("baseReloc").Index;
inline constexpr std::size_t kDebug = DataDirectoryByKey("debug").Index;
inline constexpr std::size_t kArchitecture = DataDirectoryByKey("architecture").Index;
inline constexpr std::size_t kGlobalPtr = DataDirectoryByKey("globalPtr").Index;
inline constexpr std::size_t kTls = DataDirectoryByKey("tls").Index;
inline constexpr std::size_t kLoadConfig = DataDirectoryByKey("loadConfig").Index;
inline constexpr std::size_t kBoundImport = DataDirectoryByKey("boundImport").Index;
inline constexpr std::size_t kIat = DataDirectoryByKey("iat").Index;
inline constexpr std::size_t kDelayImport = DataDirectoryByKey("delayImport").Index;
inline constexpr std::size_t kClr = DataDirectoryByKey("clr").Index;
inline constexpr std::size_t kReserved = DataDirectoryByKey("reserved").Index;
}  // namespace DataDirectoryIndex

// One entry of the data directory table: its RVA (a file offset for the
// certificate table) and size.
inline constexpr std::array<FieldSpec, 2> kDataDirectoryEntryFields{{
    Row("RVA", "rva", 0, 4, FieldKind::Rva),
    Row("Size", "size", 4, 4, FieldKind::Size),
}};

// The DOS header, in file order; its two reserved arrays (e_res, e_res2)
// are words like the rest, one row each.
inline constexpr std::array<FieldSpec, 31> kDosHeaderFields{{
    Row("Magic", "e_magic", 0x00, 2),
    Row("Bytes On Last Page", "e_cblp", 0x02, 2, FieldKind::Count),
    Row("Pages In File", "e_cp", 0x04, 2, FieldKind::Count),
    Row("Relocations", "e_crlc", 0x06, 2, FieldKind::Count),
    Row("Size Of Header In Paragraphs", "e_cparhdr", 0x08, 2, FieldKind::Count),
    Row("Minimum Extra Paragraphs", "e_minalloc", 0x0A, 2),
    Row("Maximum Extra Paragraphs", "e_maxalloc", 0x0C, 2),
    Row("Initial SS", "e_ss", 0x0E, 2),
    Row("Initial SP", "e_sp", 0x10, 2),
    Row("Checksum", "e_csum", 0x12, 2),
    Row("Initial IP", "e_ip", 0x14, 2),
    Row("Initial CS", "e_cs", 0x16, 2),
    Row("Relocation Table Offset", "e_lfarlc", 0x18, 2, FieldKind::FileOffset),
    Row("Overlay Number", "e_ovno", 0x1A, 2),
    Row("Reserved [0]", "e_res_0", 0x1C, 2),
    Row("Reserved [1]", "e_res_1", 0x1E, 2),
    Row("Reserved [2]", "e_res_2", 0x20, 2),
    Row("Reserved [3]", "e_res_3", 0x22, 2),
    Row("OEM Identifier", "e_oemid", 0x24, 2),
    Row("OEM Information", "e_oeminfo", 0x26, 2),
    Row("Reserved 2 [0]", "e_res2_0", 0x28, 2),
    Row("Reserved 2 [1]", "e_res2_1", 0x2A, 2),
    Row("Reserved 2 [2]", "e_res2_2", 0x2C, 2),
    Row("Reserved 2 [3]", "e_res2_3", 0x2E, 2),
    Row("Reserved 2 [4]", "e_res2_4", 0x30, 2),
    Row("Reserved 2 [5]", "e_res2_5", 0x32, 2),
    Row("Reserved 2 [6]", "e_res2_6", 0x34, 2),
    Row("Reserved 2 [7]", "e_res2_7", 0x36, 2),
    Row("Reserved 2 [8]", "e_res2_8", 0x38, 2),
    Row("Reserved 2 [9]", "e_res2_9", 0x3A, 2),
    Row("PE Header Offset", "e_lfanew", 0x3C, 4, FieldKind::FileOffset),
}};

inline constexpr std::array<FieldSpec, 11> kExportDirectoryFields{{
    Row("Characteristics", "characteristics", 0, 4, FieldKind::Flags),
    Row("Time Date Stamp", "timeDateStamp", 4, 4, FieldKind::TimeStamp),
    Row("Major Version", "majorVersion", 8, 2),
    Row("Minor Version", "minorVersion", 10, 2),
    Row("Name RVA", "nameRva", 12, 4, FieldKind::Rva),
    Row("Ordinal Base", "ordinalBase", 16, 4, FieldKind::Count),
    Row("Number Of Functions", "numberOfFunctions", 20, 4, FieldKind::Count),
    Row("Number Of Names", "numberOfNames", 24, 4, FieldKind::Count),
    Row("Address Of Functions", "addressOfFunctions", 28, 4, FieldKind::Rva),
    Row("Address Of Names", "addressOfNames", 32, 4, FieldKind::Rva),
    Row("Address Of Name Ordinals", "addressOfNameOrdinals", 36, 4, FieldKind::Rva),
}};

inline constexpr std::array<FieldSpec, 5> kImportDescriptorFields{{
    Row("Original First Thunk", "originalFirstThunk", 0, 4, FieldKind::Rva),
    Row("Time Date Stamp", "timeDateStamp", 4, 4, FieldKind::TimeStamp),
    Row("Forwarder Chain", "forwarderChain", 8, 4),
    Row("Name RVA", "nameRva", 12, 4, FieldKind::Rva),
    Row("First Thunk", "firstThunk", 16, 4, FieldKind::Rva),
}};

inline constexpr std::array<FieldSpec, 8> kDelayImportDescriptorFields{{
    Row("Attributes", "attributes", 0, 4, FieldKind::Flags),
    Row("Name RVA", "nameRva", 4, 4, FieldKind::Rva),
    Row("Module Handle RVA", "moduleHandleRva", 8, 4, FieldKind::Rva),
    Row("Import Address Table RVA", "importAddressTableRva", 12, 4, FieldKind::Rva),
    Row("Import Name Table RVA", "importNameTableRva", 16, 4, FieldKind::Rva),
    Row("Bound Import Address Table RVA", "boundImportAddressTableRva", 20, 4, FieldKind::Rva),
    Row("Unload Information Table RVA", "unloadInformationTableRva", 24, 4, FieldKind::Rva),
    Row("Time Date Stamp", "timeDateStamp", 28, 4, FieldKind::TimeStamp),
}};

// A bound-import descriptor, and each forwarder reference after it, which
// has the same layout (its last word reserved).
inline constexpr std::array<FieldSpec, 3> kBoundImportDescriptorFields{{
    Row("Time Date Stamp", "timeDateStamp", 0, 4, FieldKind::TimeStamp),
    Row("Offset Module Name", "offsetModuleName", 4, 2),
    Row("Number Of Module Forwarder Refs", "numberOfModuleForwarderRefs", 6, 2, FieldKind::Count),
}};

inline constexpr std::array<FieldSpec, 6> kTlsDirectoryFields{{
    {"Start Address Of Raw Data", "startAddressOfRawData", {0, 4}, {0, 8}, FieldKind::Va},
    {"End Address Of Raw Data", "endAddressOfRawData", {4, 4}, {8, 8}, FieldKind::Va},
    {"Address Of Index", "addressOfIndex", {8, 4}, {16, 8}, FieldKind::Va},
    {"Address Of Callbacks", "addressOfCallBacks", {12, 4}, {24, 8}, FieldKind::Va},
    {"Size Of Zero Fill", "sizeOfZeroFill", {16, 4}, {32, 4}, FieldKind::Size},
    {"Characteristics", "characteristics", {20, 4}, {36, 4}, FieldKind::Flags},
}};

inline constexpr std::array<FieldSpec, 8> kDebugEntryFields{{
    Row("Characteristics", "characteristics", 0, 4),
    Row("Time Date Stamp", "timeDateStamp", 4, 4, FieldKind::TimeStamp),
    Row("Major Version", "majorVersion", 8, 2),
    Row("Minor Version", "minorVersion", 10, 2),
    Row("Type", "type", 12, 4, FieldKind::Enum, DebugTypeNames),
    Row("Size", "size", 16, 4, FieldKind::Size),
    Row("RVA", "rva", 20, 4, FieldKind::Rva),
    Row("File Offset", "pointerToRawData", 24, 4, FieldKind::FileOffset),
}};

// A CodeView record: "RSDS", a GUID (16 bytes), the age, then the path; an
// "NB10" record has an offset and a signature where the GUID is.
inline constexpr std::array<FieldSpec, 2> kCodeViewRsdsFields{{
    Row("Signature", "signature", 0, 4),
    Row("Age", "age", 20, 4, FieldKind::Count),
}};
inline constexpr std::array<FieldSpec, 4> kCodeViewNb10Fields{{
    Row("Signature", "signature", 0, 4),
    Row("Offset", "offset", 4, 4),
    Row("Time Stamp", "timeStamp", 8, 4),
    Row("Age", "age", 12, 4, FieldKind::Count),
}};

inline constexpr std::array<FieldSpec, 18> kClrHeaderFields{{
    Row("Header Size", "cb", 0, 4, FieldKind::Size),
    Row("Major Runtime Version", "majorRuntimeVersion", 4, 2),
    Row("Minor Runtime Version", "minorRuntimeVersion", 6, 2),
    Row("Metadata RVA", "metadataRva", 8, 4, FieldKind::Rva),
    Row("Metadata Size", "metadataSize", 12, 4, FieldKind::Size),
    Row("Flags", "flags", 16, 4, FieldKind::Flags, ClrFlagNames),
    Row("Entry Point Token", "entryPointToken", 20, 4),
    Row("Resources RVA", "resourcesRva", 24, 4, FieldKind::Rva),
    Row("Resources Size", "resourcesSize", 28, 4, FieldKind::Size),
    Row("Strong Name Signature RVA", "strongNameSignatureRva", 32, 4, FieldKind::Rva),
    Row("Strong Name Signature Size", "strongNameSignatureSize", 36, 4, FieldKind::Size),
    Row("Code Manager Table RVA", "codeManagerTableRva", 40, 4, FieldKind::Rva),
    Row("Code Manager Table Size", "codeManagerTableSize", 44, 4, FieldKind::Size),
    Row("VTable Fixups RVA", "vTableFixupsRva", 48, 4, FieldKind::Rva),
    Row("VTable Fixups Size", "vTableFixupsSize", 52, 4, FieldKind::Size),
    Row("Export Address Table Jumps RVA", "exportAddressTableJumpsRva", 56, 4, FieldKind::Rva),
    Row("Export Address Table Jumps Size", "exportAddressTableJumpsSize", 60, 4, FieldKind::Size),
    Row("Managed Native Header RVA", "managedNativeHeaderRva", 64, 4, FieldKind::Rva),
}};

// The load configuration (IMAGE_LOAD_CONFIG_DIRECTORY32 and 64), as far as
// the current Windows SDK lays it out: the reader keeps the fields its own
// first dword (its size) covers. Each release of the linker added fields at
// the end, so an older file simply stops earlier.
inline constexpr std::array<FieldSpec, 53> kLoadConfigFields{{
    Row("Size", "size", 0, 4, FieldKind::Size),
    Row("Time Date Stamp", "timeDateStamp", 4, 4, FieldKind::TimeStamp),
    Row("Major Version", "majorVersion", 8, 2),
    Row("Minor Version", "minorVersion", 10, 2),
    Row("Global Flags Clear", "globalFlagsClear", 12, 4, FieldKind::Flags),
    Row("Global Flags Set", "globalFlagsSet", 16, 4, FieldKind::Flags),
    Row("Critical Section Default Timeout", "criticalSectionDefaultTimeout", 20, 4),
    {"DeCommit Free Block Threshold", "deCommitFreeBlockThreshold", {24, 4}, {24, 8}, FieldKind::Size},
    {"DeCommit Total Free Threshold", "deCommitTotalFreeThreshold", {28, 4}, {32, 8}, FieldKind::Size},
    {"Lock Prefix Table", "lockPrefixTable", {32, 4}, {40, 8}, FieldKind::Va},
    {"Maximum Allocation Size", "maximumAllocationSize", {36, 4}, {48, 8}, FieldKind::Size},
    {"Virtual Memory Threshold", "virtualMemoryThreshold", {40, 4}, {56, 8}, FieldKind::Size},
    {"Process Heap Flags", "processHeapFlags", {44, 4}, {72, 4}, FieldKind::Flags},
    {"Process Affinity Mask", "processAffinityMask", {48, 4}, {64, 8}},
    {"CSD Version", "csdVersion", {52, 2}, {76, 2}},
    {"Dependent Load Flags", "dependentLoadFlags", {54, 2}, {78, 2}, FieldKind::Flags},
    {"Edit List", "editList", {56, 4}, {80, 8}, FieldKind::Va},
    {"Security Cookie", "securityCookie", {60, 4}, {88, 8}, FieldKind::Va},
    {"SE Handler Table", "seHandlerTable", {64, 4}, {96, 8}, FieldKind::Va},
    {"SE Handler Count", "seHandlerCount", {68, 4}, {104, 8}, FieldKind::Count},
    {"Guard CF Check Function Pointer", "guardCFCheckFunctionPointer", {72, 4}, {112, 8}, FieldKind::Va},
    {"Guard CF Dispatch Function Pointer", "guardCFDispatchFunctionPointer", {76, 4}, {120, 8}, FieldKind::Va},
    {"Guard CF Function Table", "guardCFFunctionTable", {80, 4}, {128, 8}, FieldKind::Va},
    {"Guard CF Function Count", "guardCFFunctionCount", {84, 4}, {136, 8}, FieldKind::Count},
    {"Guard Flags", "guardFlags", {88, 4}, {144, 4}, FieldKind::Flags},
    {"Code Integrity Flags", "codeIntegrityFlags", {92, 2}, {148, 2}, FieldKind::Flags},
    {"Code Integrity Catalog", "codeIntegrityCatalog", {94, 2}, {150, 2}},
    {"Code Integrity Catalog Offset", "codeIntegrityCatalogOffset", {96, 4}, {152, 4}},
    {"Code Integrity Reserved", "codeIntegrityReserved", {100, 4}, {156, 4}},
    {"Guard Address Taken IAT Entry Table", "guardAddressTakenIatEntryTable", {104, 4}, {160, 8}, FieldKind::Va},
    {"Guard Address Taken IAT Entry Count", "guardAddressTakenIatEntryCount", {108, 4}, {168, 8}, FieldKind::Count},
    {"Guard Long Jump Target Table", "guardLongJumpTargetTable", {112, 4}, {176, 8}, FieldKind::Va},
    {"Guard Long Jump Target Count", "guardLongJumpTargetCount", {116, 4}, {184, 8}, FieldKind::Count},
    {"Dynamic Value Reloc Table", "dynamicValueRelocTable", {120, 4}, {192, 8}, FieldKind::Va},
    {"CHPE Metadata Pointer", "chpeMetadataPointer", {124, 4}, {200, 8}, FieldKind::Va},
    {"Guard RF Failure Routine", "guardRFFailureRoutine", {128, 4}, {208, 8}, FieldKind::Va},
    {"Guard RF Failure Routine Function Pointer",
     "guardRFFailureRoutineFunctionPointer",
     {132, 4},
     {216, 8},
     FieldKind::Va},
    {"Dynamic Value Reloc Table Offset", "dynamicValueRelocTableOffset", {136, 4}, {224, 4}},
    {"Dynamic Value Reloc Table Section", "dynamicValueRelocTableSection", {140, 2}, {228, 2}},
    {"Reserved 2", "reserved2", {142, 2}, {230, 2}},
    {"Guard RF Verify Stack Pointer Function Pointer",
     "guardRFVerifyStackPointerFunctionPointer",
     {144, 4},
     {232, 8},
     FieldKind::Va},
    {"Hot Patch Table Offset", "hotPatchTableOffset", {148, 4}, {240, 4}},
    {"Reserved 3", "reserved3", {152, 4}, {244, 4}},
    {"Enclave Configuration Pointer", "enclaveConfigurationPointer", {156, 4}, {248, 8}, FieldKind::Va},
    {"Volatile Metadata Pointer", "volatileMetadataPointer", {160, 4}, {256, 8}, FieldKind::Va},
    {"Guard EH Continuation Table", "guardEHContinuationTable", {164, 4}, {264, 8}, FieldKind::Va},
    {"Guard EH Continuation Count", "guardEHContinuationCount", {168, 4}, {272, 8}, FieldKind::Count},
    {"Guard XFG Check Function Pointer", "guardXFGCheckFunctionPointer", {172, 4}, {280, 8}, FieldKind::Va},
    {"Guard XFG Dispatch Function Pointer", "guardXFGDispatchFunctionPointer", {176, 4}, {288, 8}, FieldKind::Va},
    {"Guard XFG Table Dispatch Function Pointer",
     "guardXFGTableDispatchFunctionPointer",
     {180, 4},
     {296, 8},
     FieldKind::Va},
    {"Cast Guard OS Determined Failure Mode", "castGuardOsDeterminedFailureMode", {184, 4}, {304, 8}, FieldKind::Va},
    {"Guard Memcpy Function Pointer", "guardMemcpyFunctionPointer", {188, 4}, {312, 8}, FieldKind::Va},
    {"UMA Function Pointers", "umaFunctionPointers", {192, 4}, {320, 8}, FieldKind::Va},
}};

inline constexpr std::array<FieldSpec, 6> kResourceDirectoryFields{{
    Row("Characteristics", "characteristics", 0, 4),
    Row("Time Date Stamp", "timeDateStamp", 4, 4, FieldKind::TimeStamp),
    Row("Major Version", "majorVersion", 8, 2),
    Row("Minor Version", "minorVersion", 10, 2),
    Row("Number Of Named Entries", "numberOfNamedEntries", 12, 2, FieldKind::Count),
    Row("Number Of Id Entries", "numberOfIdEntries", 14, 2, FieldKind::Count),
}};
inline constexpr std::array<FieldSpec, 2> kResourceDirectoryEntryFields{{
    Row("Name Or Id", "nameOrId", 0, 4),
    Row("Offset To Data", "offsetToData", 4, 4),
}};
inline constexpr std::array<FieldSpec, 4> kResourceDataEntryFields{{
    Row("Data RVA", "rva", 0, 4, FieldKind::Rva),
    Row("Size", "size", 4, 4, FieldKind::Size),
    Row("Code Page", "codePage", 8, 4),
    Row("Reserved", "reserved", 12, 4),
}};

inline constexpr std::array<FieldSpec, 2> kRelocationBlockFields{{
    Row("Page RVA", "pageRva", 0, 4, FieldKind::Rva),
    Row("Block Size", "blockSize", 4, 4, FieldKind::Size),
}};

// One function entry of an x64 (or Itanium) exception directory
// (RUNTIME_FUNCTION): the function's first byte, the byte after its last,
// and its unwind information. The unwind address with its low bit set
// names another entry instead, whose unwind information the function shares.
inline constexpr std::array<FieldSpec, 3> kRuntimeFunctionFields{{
    Row("Begin Address", "beginAddress", 0, 4, FieldKind::Rva),
    Row("End Address", "endAddress", 4, 4, FieldKind::Rva),
    Row("Unwind Info Address", "unwindInfoAddress", 8, 4, FieldKind::Rva),
}};

// A debug entry's Type by its name ("CODEVIEW"); "UNKNOWN" for any other.
std::string DebugTypeText(std::uint32_t type);
