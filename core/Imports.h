#pragma once
// The import directory: one DLLStruct per imported DLL with its functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Caps against hostile files, far above any real PE32 file. A walk that
// reaches one stops there and marks the list incomplete.
inline constexpr std::size_t kMaxDlls = 2048;
inline constexpr std::size_t kMaxFunctionsPerDll = 65536;
inline constexpr std::size_t kMaxTotalFunctions = 1u << 20;
inline constexpr std::size_t kMaxNameLength = 4096;          // a decorated C++ name fits
inline constexpr std::size_t kMaxTotalNameBytes = 32u << 20;  // all names of one list
// Each address lookup walks the section table; a file declaring tens of
// thousands of sections and imports would otherwise take minutes.
inline constexpr std::uint64_t kMaxSectionComparisons = 1u << 26;

struct TFunctionEntry {
    std::string Name;        // empty for an import by ordinal
    std::uint32_t Ordinal = 0;  // the whole 32-bit entry of an ordinal import; 0 for a name
    // The ordinal number: the low 16 bits of Ordinal.
    std::uint32_t OrdinalNumber() const { return Ordinal & 0xFFFF; }
};

struct DLLStruct {
    std::string Name;
    std::int32_t FunctionCount = 0;
    std::vector<TFunctionEntry> Functions;  // FunctionCount entries, in file order
};

// Why a walk stopped before the directory's own end.
enum class ImportLimit {
    None,
    TooManyDlls,          // kMaxDlls descriptors read, more follow
    TooManyFunctions,     // a DLL's list or the total reached its cap
    NameCut,              // a name reached kMaxNameLength or the total name bytes
    EndOfFile,            // the directory or a list ran off the end of the file
    WorkLimit,            // address lookups over a huge section table ran out of budget
};

struct TImportList {
    std::vector<DLLStruct> Dlls;
    // The list is incomplete: a cap or the end of the file stopped a walk.
    bool Truncated = false;
    ImportLimit Reason = ImportLimit::None;
};

enum class ImportStatus { Read, CannotOpen, NotPe };

// Texts the callers show for the two failures of ReadImports.
inline constexpr const char* kImportCannotOpenText = "Cannot open source file !!";
inline constexpr const char* kImportNotPeText = "Source file is not a valid PE format!!";

// Empties the list.
void ClearImportList(TImportList& list);

// Reads the imports of the file at path into list (appending after what it
// holds; callers clear it first) and sets count to the number of DLLs read.
// On CannotOpen or NotPe the list and the count are untouched. An import
// table of 0 or in no section gives an empty list; a name or list RVA that
// no section maps gives an empty name or an empty list.
ImportStatus ReadImports(const std::string& path, TImportList& list, std::int32_t& count);

// A sentence telling the user why the list is incomplete ("" when it is not).
std::string ImportLimitText(const TImportList& list);
