#pragma once
// The import directory: one DLLStruct per imported DLL with its functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/Failure.h"
#include "pe/FieldTable.h"
#include "pe/PeSummary.h"
#include "read/ImageReader.h"

// Caps against hostile files, far above any real PE32 file (a large real
// program imports a few thousand functions, with names of some tens of bytes).
// They also bound what a front end builds from one list: every function
// costs a few hundred bytes in a window's list or a JSON document. A walk
// that reaches one stops there and marks the list incomplete.
inline constexpr std::size_t kMaxDlls = 2048;
inline constexpr std::size_t kMaxFunctionsPerDll = 65536;    // every ordinal one DLL can export
inline constexpr std::size_t kMaxTotalFunctions = 1u << 17;  // two such DLLs
inline constexpr std::size_t kMaxNameLength = 4096;          // a decorated C++ name fits
// All names of one list, repeats counted, by the length they print with
// (ShownLength: a control byte as its six-character escape).
inline constexpr std::size_t kMaxTotalNameBytes = 4u << 20;
// Bytes one walk may read from its source (the reader's budget of reads the
// cache does not answer). A file that fits the read cache never comes near
// it; a larger one whose lists and names are scattered so that pages must be
// read again stops here.
inline constexpr std::uint64_t kMaxWalkBytesRead = kMaxReaderFileBytes;

struct TFunctionEntry {
    std::string Name;           // empty for an import by ordinal
    std::uint64_t Ordinal = 0;  // the whole entry of an ordinal import (64 bits in PE32+); 0 for a name
    // A name entry's hint (the export table index the linker guessed);
    // nullopt for an ordinal import or a hint the file does not hold.
    std::optional<std::uint16_t> Hint;
    // The RVA of the import address table slot the loader fills with the
    // function's address; nullopt when the table's place is not an RVA.
    std::optional<std::uint32_t> IatRva;
    // The ordinal number: the low 16 bits of Ordinal.
    std::uint32_t OrdinalNumber() const { return static_cast<std::uint32_t>(Ordinal & 0xFFFF); }
};

struct DLLStruct {
    std::string Name;
    std::int32_t FunctionCount = 0;
    std::vector<TFunctionEntry> Functions;  // FunctionCount entries, in file order
    // The import (or delay-import) descriptor the DLL was read from.
    StructValues Descriptor;
};

// Why a walk stopped before the directory's own end.
enum class ImportLimit {
    None,
    TooManyDlls,       // kMaxDlls descriptors read, more follow
    TooManyFunctions,  // a DLL's list or the total reached its cap
    NameCut,           // a name reached kMaxNameLength or the total name bytes
    EndOfFile,         // the directory or a list ran off the end of the file
    WorkLimit,         // address lookups or reads ran out of their budget
};

struct TImportList {
    std::vector<DLLStruct> Dlls;
    // The list is incomplete: a cap or the end of the file stopped a walk.
    bool Truncated = false;
    ImportLimit Reason = ImportLimit::None;
    // Where the walk followed a loader rule a plain reading would not (the
    // import address table read for names, a directory in the headers...).
    LoadWarnings Warnings;
};

// The messages of the two failures of ReadImports (CannotOpen, NotPe).
inline constexpr const char* kImportCannotOpenText = "Cannot open source file !!";
inline constexpr const char* kImportNotPeText = "Source file is not a valid PE format!!";

// Empties the list.
void ClearImportList(TImportList& list);

// Reads the imports of the file at path into list (appending after what it
// holds; callers clear it first) and sets count to the number of DLLs read.
// On a failure (CannotOpen or NotPe) the list and the count are untouched.
// The walk reads as the loader does: descriptors up to the first without a
// name, each DLL's functions from its lookup table (OriginalFirstThunk)
// where that is set and readable and from its import address table
// otherwise, an entry with the top bit set as an import by ordinal. An
// import table absent or outside the image gives an empty list; a name or
// list RVA outside the image gives an empty name or an empty list.
Status ReadImports(const std::string& path, TImportList& list, std::int32_t& count);

// The same from a source the caller opened and the summary already read from
// it (ReadPeInfo), so that one load opens the file once and reads its headers
// once. The summary's Status 0 or 1 gives CannotOpen or NotPe, as above.
Status ReadImports(BinaryFile& source, const TFileStruct& summary, TImportList& list, std::int32_t& count);

// The same through the load's reader, so that the imports share its address
// map, budget and warnings; the list's Warnings gets the reader's.
Status ReadImports(ImageReader& reader, const TFileStruct& summary, TImportList& list, std::int32_t& count);

// A sentence telling the user why the list is incomplete ("" when it is not).
std::string ImportLimitText(const TImportList& list);
