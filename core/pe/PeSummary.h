#pragma once
// The summary of a PE image: header values, five data-directory entries and
// the section table, read by ReadPeInfo.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/Failure.h"
#include "io/FileIdentity.h"
#include "pe/SectionHeaderFields.h"

class BinaryFile;

// Where the headers' structures lie, relative to the "PE" signature; the
// offsets of the header values themselves are kHeaderFields' rows
// (pe/HeaderFieldTable.h), by key.
namespace PeLayout {
inline constexpr std::int64_t kPeOffsetField = 0x3C;  // file offset of the dword naming the signature
inline constexpr std::int64_t kSizeOfOptionalHeader = 0x14;
inline constexpr std::int64_t kExportTable = 0x78;
inline constexpr std::int64_t kImportTable = 0x80;
inline constexpr std::int64_t kResources = 0x88;
inline constexpr std::int64_t kTlsTable = 0xC0;
inline constexpr std::int64_t kIat = 0xD8;
// NumberOfRvaAndSizes and the sixteen data-directory entries (RVA, size),
// for each optional-header layout.
inline constexpr std::int64_t kDataDirectoriesPe32 = 0x78;
inline constexpr std::int64_t kDataDirectoriesPe32Plus = 0x88;
inline constexpr std::size_t kDataDirectoryCount = 16;
inline constexpr std::int64_t kDataDirectoryEntrySize = 8;
// The section table follows the optional header: signature (4), file header (20).
inline constexpr std::int64_t kOptionalHeader = 0x18;

// Within one 40-byte section header (kSectionHeaderFields).
inline constexpr std::int64_t kSectionHeaderSize = StructSize(kSectionHeaderFields, false);
inline constexpr std::int64_t kSectionName = RowByKey(kSectionHeaderFields, "name").Narrow.Offset;
inline constexpr std::int64_t kSectionNameLength = RowByKey(kSectionHeaderFields, "name").Narrow.Width;
inline constexpr std::int64_t kSectionVSize = RowByKey(kSectionHeaderFields, "vSize").Narrow.Offset;
inline constexpr std::int64_t kSectionVOffset = RowByKey(kSectionHeaderFields, "vOffset").Narrow.Offset;
inline constexpr std::int64_t kSectionRSize = RowByKey(kSectionHeaderFields, "rSize").Narrow.Offset;
inline constexpr std::int64_t kSectionROffset = RowByKey(kSectionHeaderFields, "rOffset").Narrow.Offset;
inline constexpr std::int64_t kSectionFlags = RowByKey(kSectionHeaderFields, "flags").Narrow.Offset;

inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
}  // namespace PeLayout

struct TDataDirectory {
    std::uint32_t Rva = 0;
    std::uint32_t Size = 0;
    bool operator==(const TDataDirectory&) const = default;
};

struct TSectionEntry {
    std::string Name;  // at most 8 bytes
    // The Name field's 8 bytes exactly as the file holds them, the bytes
    // after the terminating zero included (packers keep code there).
    std::array<std::uint8_t, 8> NameBytes{};
    std::int32_t VSize = 0;
    std::int32_t VOffset = 0;
    std::int32_t RSize = 0;
    std::int32_t ROffset = 0;
    std::int32_t Flags = 0;
};

// Status: 0 the file cannot be opened, 1 it is not a PE file, 2 filled.
inline constexpr std::uint8_t kStatusCannotOpen = 0;
inline constexpr std::uint8_t kStatusNotPe = 1;
inline constexpr std::uint8_t kStatusLoaded = 2;

// Why a file did not load as a PE image, as a value: a front end names the
// file and says it in words (LoadProblemText).
enum class LoadProblemKind {
    None,
    OsError,         // the system refused the open: ErrorNumber says why
    Directory,       // the path names a folder
    NotRegularFile,  // a pipe, device or socket
    Empty,           // no bytes at all
    NoMzSignature,   // no "MZ" at the start, and no PE signature either
    NoPeSignature,   // no "PE\0\0" at Offset, the position the DOS header names
};

struct LoadProblem {
    LoadProblemKind Kind = LoadProblemKind::None;
    int ErrorNumber = 0;       // OsError
    std::uint32_t Offset = 0;  // NoPeSignature
    bool operator==(const LoadProblem&) const = default;
};

// Rows of the header field table (HeaderFieldTable.h): every field of the
// file header and the optional header.
inline constexpr std::size_t kHeaderFieldRows = 37;

struct TFileStruct {
    std::string FileName;  // without its folder
    std::int32_t PeOffset = 0;
    std::int32_t SectionTableOffset = 0;
    std::int32_t FileSize = 0;
    std::int32_t NumberOfSections = 0;  // the count the file declares
    std::int32_t TimeDateStamp = 0;
    std::int32_t SizeOfOptionalHeader = 0;
    std::int32_t Characteristics = 0;
    std::int32_t Magic = 0;
    std::int32_t EntryPoint = 0;
    std::int32_t BaseOfCode = 0;
    std::int32_t BaseOfData = 0;
    std::int32_t ImageBase = 0;
    std::int32_t SectionAlignment = 0;
    std::int32_t FileAlignment = 0;
    std::int32_t SizeOfImage = 0;
    std::int32_t SizeOfHeaders = 0;
    std::int32_t CheckSum = 0;
    std::int32_t Subsystem = 0;
    std::int32_t ExportTable = 0;
    std::int32_t ExportTableSize = 0;
    std::int32_t ImportTable = 0;
    std::int32_t ImportTableSize = 0;
    std::int32_t Resources = 0;
    std::int32_t ResourcesSize = 0;
    std::int32_t TlsTable = 0;
    std::int32_t TlsTableSize = 0;
    std::int32_t Iat = 0;
    std::int32_t IatSize = 0;
    // The whole image base: 64 bits in a PE32+ image (ImageBase holds its low half).
    std::uint64_t ImageBase64 = 0;
    // Every header field's value, indexed like kHeaderFields (the named
    // fields above hold the same values, cut to 32 bits).
    std::array<std::uint64_t, kHeaderFieldRows> FieldValues{};
    // The field's bytes run past the end of the file: its value is missing
    // (FieldValues holds 0 or the bytes that are there), not a real 0.
    std::array<bool, kHeaderFieldRows> FieldMissing{};
    // All sixteen data-directory entries, read at the position the optional
    // header's magic gives (PE32+ keeps them 16 bytes further on). Entries
    // at or past DataDirectoryCount (NumberOfRvaAndSizes, at most 16) and
    // bytes past the end of the file read as zero.
    std::array<TDataDirectory, PeLayout::kDataDirectoryCount> DataDirectories{};
    std::uint32_t DataDirectoryCount = 0;
    std::uint8_t Status = kStatusCannotOpen;
    // Section headers in table order (index 0 is the file's first section).
    // Holds every header the file declares whose 40 bytes start inside the
    // file; fewer than NumberOfSections only when the table runs past the end.
    std::vector<TSectionEntry> Sections;
    // The section table ran past the end of the file: Sections holds fewer
    // entries than NumberOfSections.
    bool SectionsTruncated = false;
    // The file's size does not fit the 32-bit FileSize (it is then clamped).
    bool FileSizeClamped = false;
    // Which file was read, and its size and time of last change then (not
    // known for bytes in memory): a rebuild checks that the file is still
    // the one it was planned against.
    FileIdentity Identity;
    // Why Status is not kStatusLoaded (None once it is).
    LoadProblem Problem;

    // The optional header says PE32+ (64-bit): the values above are read at
    // its own positions, with a 64-bit image base and no BaseOfData. Any
    // magic other than 0x20B is read at the PE32 positions.
    constexpr bool IsPe32Plus() const { return (Magic & 0xFFFF) == PeLayout::kMagicPe32Plus; }
};

// Reads the file at path into summary. Always sets Status; fills the other
// fields only when the file is a PE file (Status 2).
void ReadPeInfo(const std::string& path, TFileStruct& summary);

// The same from a source the caller opened (a file or bytes in memory), so
// that one load reads the file through one handle; FileName comes from the
// source's path. A source that is not open gives Status 0.
void ReadPeInfo(BinaryFile& source, TFileStruct& summary);

// What the user is told when ReadPeInfo did not fill a summary: the
// program's own sentences, word for word ("isn'nt" included). The CLI adds
// the path after them; the window shows them as they are.
inline constexpr const char* kCannotOpenTargetText = "Cannot open the specified file !!";
inline constexpr const char* kNotPeTargetText = "The specified file isn'nt a valid PE format !!";

// Nothing for a loaded summary (Status 2); otherwise a Failure, NotPe for
// Status 1 and CannotOpen for any other, with the sentence above and
// LoadProblemText of the summary's Problem as its Reason.
Status SummaryStatus(const TFileStruct& summary);

// Why the last Open of source failed (None when it is open).
LoadProblem OpenProblem(const BinaryFile& source);

// The problem in a few words, to follow the file's name: the system's own
// text for an error number, "no PE signature at 0x80"; empty for None.
std::string LoadProblemText(const LoadProblem& problem);

// The text after the last '/' of path: backslashes and colons belong to the name.
std::string FileNameOfPath(const std::string& path);
