#include "pe/PeSummary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>

#include "io/BinaryFile.h"
#include "io/ByteAccess.h"
#include "pe/HeaderFieldTable.h"
#include "pe/Structures.h"

std::string FileNameOfPath(const std::string& path) {
    // On this system '/' is the only separator: a backslash or a colon is
    // part of the file's own name.
    const auto cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

Status SummaryStatus(const TFileStruct& summary) {
    Failure failure;
    switch (summary.Status) {
        case kStatusLoaded:
            return {};
        case kStatusNotPe:
            failure.Kind = FailureKind::NotPe;
            failure.Message = kNotPeTargetText;
            break;
        default:
            failure.Kind = FailureKind::CannotOpen;
            failure.Message = kCannotOpenTargetText;
            break;
    }
    failure.Reason = LoadProblemText(summary.Problem);
    return failure;
}

LoadProblem OpenProblem(const BinaryFile& source) {
    LoadProblem problem;
    if (source.IsOpen()) return problem;
    if (source.IsDirectory()) {
        problem.Kind = LoadProblemKind::Directory;
    } else if (source.NotRegularFile()) {
        problem.Kind = LoadProblemKind::NotRegularFile;
    } else {
        problem.Kind = LoadProblemKind::OsError;
        problem.ErrorNumber = source.OpenError();
    }
    return problem;
}

std::string LoadProblemText(const LoadProblem& problem) {
    switch (problem.Kind) {
        case LoadProblemKind::None:
            return {};
        case LoadProblemKind::OsError:
            // No number: the source was never opened, or refused by a rule
            // of this program's own rather than the system.
            if (problem.ErrorNumber == 0) return "cannot be opened";
            return std::generic_category().message(problem.ErrorNumber);
        case LoadProblemKind::Directory:
            return "is a directory";
        case LoadProblemKind::NotRegularFile:
            return "is not a regular file";
        case LoadProblemKind::Empty:
            return "the file is empty";
        case LoadProblemKind::NoMzSignature:
            return "no MZ signature";
        case LoadProblemKind::NoPeSignature: {
            std::array<char, 8> digits{};
            const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), problem.Offset, 16).ptr;
            std::string hex(digits.data(), end);
            for (char& digit : hex) digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
            return "no PE signature at 0x" + hex;
        }
    }
    return {};
}

namespace {

// Why a file that is open failed the signature check: said by what it
// lacks first, so that a text file is not told about a PE offset.
LoadProblem NotPeProblem(BinaryFile& file, std::int32_t peOffset) {
    LoadProblem problem;
    std::array<std::uint8_t, 2> mz{};
    if (file.Size() == 0) {
        problem.Kind = LoadProblemKind::Empty;
    } else if (file.ReadAt(0, mz) != mz.size() || mz[0] != 'M' || mz[1] != 'Z') {
        problem.Kind = LoadProblemKind::NoMzSignature;
    } else {
        problem.Kind = LoadProblemKind::NoPeSignature;
        problem.Offset = static_cast<std::uint32_t>(peOffset);
    }
    return problem;
}

// The bytes at peOffset must be "P", "E" and a zero byte; the fourth byte
// and the DOS header's "MZ" are not examined.
bool HasPeSignature(BinaryFile& file, std::int32_t peOffset) {
    if (peOffset < 0) return false;
    std::array<std::uint8_t, 3> signature{};
    if (file.ReadAt(peOffset, signature) != signature.size()) return false;
    return signature[0] == 'P' && signature[1] == 'E' && signature[2] == 0;
}

std::int32_t Dword(BinaryFile& file, std::int64_t offset) { return ReadFileValue(file, offset, kWidthDword); }
std::int32_t Word(BinaryFile& file, std::int64_t offset) { return ReadFileValue(file, offset, kWidthWord); }

// One field at its layout: widths of 1, 2 and 4 bytes follow the byte access
// rules at the end of the file; an 8-byte field is two double words.
std::uint64_t ReadField(BinaryFile& file, std::int64_t offset, std::uint8_t width) {
    const auto dword = [&file](std::int64_t at) { return static_cast<std::uint32_t>(Dword(file, at)); };
    switch (width) {
        case 1:
            return static_cast<std::uint32_t>(ReadFileValue(file, offset, kWidthByte));
        case 2:
            return static_cast<std::uint32_t>(Word(file, offset));
        case 4:
            return dword(offset);
        case 8:
            return dword(offset) | std::uint64_t{dword(offset + 4)} << 32;
        default:
            return 0;
    }
}

void ReadHeaderValues(BinaryFile& file, TFileStruct& s) {
    using namespace PeLayout;
    const std::int64_t pe = s.PeOffset;
    s.Magic = Word(file, pe + kMagic);
    for (const HeaderField& field : kHeaderFields) {
        const FieldLayout& layout = LayoutOf(field, s);
        const std::uint64_t value = layout.Exists() ? ReadField(file, pe + layout.Offset, layout.Width) : 0;
        s.FieldValues[IndexOfField(field)] = value;
        s.FieldMissing[IndexOfField(field)] = layout.Exists() && pe + layout.Offset + layout.Width > file.Size();
        if (field.Summary) s.*field.Summary = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        if (field.Summary == &TFileStruct::ImageBase) s.ImageBase64 = value;
    }
    // A PE32+ image takes the five named entries from its own directories
    // (ReadDataDirectories); PE32 reads them at their fixed positions.
    if (s.IsPe32Plus()) return;
    s.ExportTable = Dword(file, pe + kExportTable);
    s.ExportTableSize = Dword(file, pe + kExportTable + 4);
    s.ImportTable = Dword(file, pe + kImportTable);
    s.ImportTableSize = Dword(file, pe + kImportTable + 4);
    s.Resources = Dword(file, pe + kResources);
    s.ResourcesSize = Dword(file, pe + kResources + 4);
    s.TlsTable = Dword(file, pe + kTlsTable);
    s.TlsTableSize = Dword(file, pe + kTlsTable + 4);
    s.Iat = Dword(file, pe + kIat);
    s.IatSize = Dword(file, pe + kIat + 4);
}

// Every declared section header that starts inside the file; a table that
// runs past the end stops there, so a count of 65535 costs nothing extra.
void ReadSectionTable(BinaryFile& file, std::int64_t fileSize, TFileStruct& s) {
    using namespace PeLayout;
    s.Sections.clear();
    for (std::int64_t i = 0; i < s.NumberOfSections; ++i) {
        const std::int64_t header = static_cast<std::int64_t>(s.SectionTableOffset) + kSectionHeaderSize * i;
        if (header < 0 || header >= fileSize) {
            s.SectionsTruncated = true;
            break;
        }
        TSectionEntry entry;
        // A name that fills all 8 bytes has no zero of its own: the cut to 8
        // gives it back.
        entry.Name = ReadFileString(file, header + kSectionName, kSectionNameLength);
        file.ReadAt(header + kSectionName, entry.NameBytes);
        entry.VSize = Dword(file, header + kSectionVSize);
        entry.VOffset = Dword(file, header + kSectionVOffset);
        entry.RSize = Dword(file, header + kSectionRSize);
        entry.ROffset = Dword(file, header + kSectionROffset);
        entry.Flags = Dword(file, header + kSectionFlags);
        s.Sections.push_back(std::move(entry));
    }
}

void ReadDataDirectories(BinaryFile& file, TFileStruct& s) {
    using namespace PeLayout;
    const bool pe32Plus = s.IsPe32Plus();
    const std::int64_t count =
        static_cast<std::int64_t>(s.PeOffset) + (pe32Plus ? kNumberOfRvaAndSizesPe32Plus : kNumberOfRvaAndSizesPe32);
    const std::int64_t first =
        static_cast<std::int64_t>(s.PeOffset) + (pe32Plus ? kDataDirectoriesPe32Plus : kDataDirectoriesPe32);
    std::array<std::uint8_t, 4> countBytes{};
    file.ReadAt(count, countBytes);
    const std::uint32_t declared = LittleEndian32(countBytes.data());
    s.DataDirectoryCount = std::min<std::uint32_t>(declared, kDataDirectoryCount);
    std::array<std::uint8_t, kDataDirectoryCount * kDataDirectoryEntrySize> bytes{};
    file.ReadAt(first, bytes);
    s.DataDirectories = {};
    for (std::size_t i = 0; i < s.DataDirectoryCount; ++i) {
        const std::uint8_t* entry = bytes.data() + i * kDataDirectoryEntrySize;
        s.DataDirectories[i] = {LittleEndian32(entry), LittleEndian32(entry + 4)};
    }
    if (!pe32Plus) return;
    const auto take = [&s](std::size_t index, std::int32_t& rva, std::int32_t& size) {
        rva = static_cast<std::int32_t>(s.DataDirectories[index].Rva);
        size = static_cast<std::int32_t>(s.DataDirectories[index].Size);
    };
    take(DataDirectoryIndex::kExport, s.ExportTable, s.ExportTableSize);
    take(DataDirectoryIndex::kImport, s.ImportTable, s.ImportTableSize);
    take(DataDirectoryIndex::kResource, s.Resources, s.ResourcesSize);
    take(DataDirectoryIndex::kTls, s.TlsTable, s.TlsTableSize);
    take(DataDirectoryIndex::kIat, s.Iat, s.IatSize);
}

}  // namespace

void ReadPeInfo(const std::string& path, TFileStruct& summary) {
    BinaryFile file;
    if (!file.Open(path, OpenMode::ReadOnly)) {
        summary.Status = kStatusCannotOpen;
        summary.Problem = OpenProblem(file);
        return;
    }
    file.EnableReadCache();
    ReadPeInfo(file, summary);
}

void ReadPeInfo(BinaryFile& file, TFileStruct& summary) {
    if (!file.IsOpen()) {
        summary.Status = kStatusCannotOpen;
        summary.Problem = OpenProblem(file);
        return;
    }
    const std::int32_t peOffset = Dword(file, PeLayout::kPeOffsetField);
    if (!HasPeSignature(file, peOffset)) {
        summary.Status = kStatusNotPe;
        summary.Problem = NotPeProblem(file, peOffset);
        return;
    }
    summary.Problem = {};
    const std::int64_t fileSize = file.Size();
    summary.Identity = IdentityOf(file.NativeHandle()).value_or(FileIdentity{});
    summary.FileName = FileNameOfPath(file.Path());
    summary.PeOffset = peOffset;
    // The word is at most 0xFFFF and the signature lies inside the file, so
    // the sum stays far inside 32 bits.
    summary.SectionTableOffset =
        static_cast<std::int32_t>(static_cast<std::int64_t>(peOffset) +
                                  Word(file, peOffset + PeLayout::kSizeOfOptionalHeader) + PeLayout::kOptionalHeader);
    summary.FileSizeClamped = fileSize > std::numeric_limits<std::int32_t>::max();
    summary.FileSize =
        static_cast<std::int32_t>(summary.FileSizeClamped ? std::numeric_limits<std::int32_t>::max() : fileSize);
    summary.SectionsTruncated = false;
    ReadHeaderValues(file, summary);
    ReadSectionTable(file, fileSize, summary);
    ReadDataDirectories(file, summary);
    summary.Status = kStatusLoaded;
}
