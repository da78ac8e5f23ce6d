/*
 * Reads the start of an image's CLR header and the version text of the metadata it points to.
 * ReadClrHeader copies the fixed fields out of a raw buffer, then MetadataVersion follows
 * MetadataRva. Problems are noted on the same result, so a header is still returned when its
 * version text is missing or cut.
 */
#include "ClrHeader.h"

#include <algorithm>
#include <array>

#include "ByteAccess.h"

namespace {
constexpr std::size_t kHeaderSize = 24;                   // through EntryPointToken
constexpr std::uint32_t kMetadataSignature = 0x424A5342;  // "BSJB"
constexpr std::uint32_t kVersionLength = 12;
constexpr std::uint32_t kVersionText = 16;
// The metadata format allows 255 bytes for the version string.
constexpr std::uint32_t kMaxVersionLength = 255;

std::uint16_t Word(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

// The version string of the metadata root at rootRva: its declared length
// of bytes up to the first zero.
std::string MetadataVersion(ImageReader& reader, std::uint32_t rootRva, TClrInfo& info) {
    // The bound keeps rootRva + 16 from wrapping around 32 bits; 0xFFFFFFEF is the largest root
    // accepted. An unreadable signature compares unequal as well and gives an empty version.
    if (rootRva > 0xFFFFFFFFu - kVersionText || reader.U32At(rootRva) != kMetadataSignature) return {};
    const std::uint32_t length = reader.U32At(rootRva + kVersionLength).value_or(0);
    std::array<std::uint8_t, kMaxVersionLength> bytes{};
    const std::size_t want = std::min(length, kMaxVersionLength);
    const std::size_t got = reader.ReadRvaSome(rootRva + kVersionText, std::span(bytes).first(want));
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(got);
    const auto zero = std::find(bytes.begin(), end, std::uint8_t{0});
    // A zero byte ends the text normally, even after a short read. Only without one is the text
    // cut: a declared length of 12 with 5 bytes read ran out of file, while a length of 300 was
    // capped to 255.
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
    // No directory entry means no CLR header, which is not an error, so Header stays unset and
    // nothing is noted.
    if (!directory) return info;
    std::array<std::uint8_t, kHeaderSize> raw{};
    if (!reader.ReadRva(directory->Rva, raw)) {
        info.Stop("The CLR header lies outside the file.");
        return info;
    }
    TClrHeader header;
    header.Cb = LittleEndian32(&raw[0]);
    header.MajorRuntimeVersion = Word(&raw[4]);
    header.MinorRuntimeVersion = Word(&raw[6]);
    header.MetadataRva = LittleEndian32(&raw[8]);
    header.MetadataSize = LittleEndian32(&raw[12]);
    header.Flags = LittleEndian32(&raw[16]);
    header.EntryPointToken = LittleEndian32(&raw[20]);
    reader.SetContext("the CLR metadata");
    header.MetadataVersion = MetadataVersion(reader, header.MetadataRva, info);
    info.Header = std::move(header);
    return info;
}
