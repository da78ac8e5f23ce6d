#include "read/ClrHeader.h"

#include "read/StructReads.h"

#include <algorithm>
#include <array>

#include "pe/Structures.h"

namespace {
constexpr std::uint32_t kMetadataSignature = 0x424A5342;  // "BSJB"
constexpr std::uint32_t kVersionLength = 12;
constexpr std::uint32_t kVersionText = 16;
// The metadata format allows 255 bytes for the version string.
constexpr std::uint32_t kMaxVersionLength = 255;

// The version string of the metadata root at rootRva: its declared length
// of bytes up to the first zero.
std::string MetadataVersion(ImageReader& reader, std::uint32_t rootRva, TClrInfo& info) {
    if (rootRva > 0xFFFFFFFFu - kVersionText || reader.U32At(rootRva) != kMetadataSignature) return {};
    const std::uint32_t length = reader.U32At(rootRva + kVersionLength).value_or(0);
    std::array<std::uint8_t, kMaxVersionLength> bytes{};
    const std::size_t want = std::min(length, kMaxVersionLength);
    const std::size_t got = reader.ReadRvaSome(rootRva + kVersionText, std::span(bytes).first(want));
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(got);
    const auto zero = std::find(bytes.begin(), end, std::uint8_t{0});
    if (zero == end && got < want) {
        info.Stop("The CLR metadata version runs past the end of the file and is shown cut.");
    } else if (zero == end && length > kMaxVersionLength) {
        info.Stop("The CLR metadata version is longer than " + std::to_string(kMaxVersionLength) +
                  " bytes and is shown cut.");
    }
    return std::string(bytes.begin(), zero);
}

}  // namespace

TClrInfo ReadClrHeader(ImageReader& reader) {
    TClrInfo info;
    reader.SetContext("the CLR header");
    const auto directory = reader.Directory(DataDirectoryIndex::kClr);
    if (!directory) return info;
    TClrHeader header;
    header.Fields = ReadStruct(reader, directory->Rva, kClrHeaderFields);
    // The fields through the entry point token are the ones read here; the
    // directories after them are shown where the file holds them.
    if (!header.Fields.Get("entryPointToken")) {
        info.Stop("The CLR header lies outside the file.");
        return info;
    }
    reader.SetContext("the CLR metadata");
    header.MetadataVersion =
        MetadataVersion(reader, static_cast<std::uint32_t>(header.Fields.Value("metadataRva")), info);
    info.Header = std::move(header);
    return info;
}
