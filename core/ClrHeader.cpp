#include "ClrHeader.h"

#include "BinaryFile.h"

namespace {
constexpr std::int64_t kHeaderSize = 24;                  // through EntryPointToken
constexpr std::uint32_t kMetadataSignature = 0x424A5342;  // "BSJB"
constexpr std::int64_t kVersionLength = 12;
constexpr std::int64_t kVersionText = 16;
constexpr std::uint32_t kMaxVersionLength = 255;
}  // namespace

TClrInfo ReadClrHeader(BinaryFile& source, const TFileStruct& summary) {
    TClrInfo info;
    const TDataDirectory& directory = summary.DataDirectories[DataDirectoryIndex::kClr];
    if (summary.Status != kStatusLoaded || directory.Rva == 0) return info;
    ImageReader reader(source, summary);
    const auto at = reader.OffsetOf(directory.Rva);
    if (!at || *at + kHeaderSize > reader.FileSize()) {
        info.Stop("The CLR header lies outside the file.");
        return info;
    }
    TClrHeader header;
    header.Cb = reader.U32(*at).value_or(0);
    header.MajorRuntimeVersion = reader.U16(*at + 4).value_or(0);
    header.MinorRuntimeVersion = reader.U16(*at + 6).value_or(0);
    header.MetadataRva = reader.U32(*at + 8).value_or(0);
    header.MetadataSize = reader.U32(*at + 12).value_or(0);
    header.Flags = reader.U32(*at + 16).value_or(0);
    header.EntryPointToken = reader.U32(*at + 20).value_or(0);
    if (const auto root = reader.OffsetOf(header.MetadataRva); root && reader.U32(*root) == kMetadataSignature) {
        const std::uint32_t length = reader.U32(*root + kVersionLength).value_or(0);
        header.MetadataVersion = reader.Name(*root + kVersionText, std::min(length, kMaxVersionLength));
    }
    info.Header = std::move(header);
    return info;
}
