// Decodes arbitrary bytes as a certificate entry's data (PKCS#7 SignedData),
// then walks them as a whole certificate table behind a small PE image.
#include <array>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "pe/PeSummary.h"
#include "triage/Authenticode.h"

namespace {

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A PE32 image of headers alone (0x200 bytes) whose certificate directory
// names the bytes that follow it.
std::vector<std::uint8_t> ImageAround(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeaders = 0x200;
    constexpr std::size_t kPe = 0x40;
    std::vector<std::uint8_t> image(kHeaders, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPe);
    image[kPe] = 'P';
    image[kPe + 1] = 'E';
    image[kPe + 4] = 0x4C;  // i386
    image[kPe + 5] = 0x01;
    image[kPe + 0x14] = 0xE0;  // SizeOfOptionalHeader
    image[kPe + 0x18] = 0x0B;  // PE32
    image[kPe + 0x19] = 0x01;
    Put32(image, kPe + 0x38, 0x1000);    // SectionAlignment
    Put32(image, kPe + 0x3C, 0x200);     // FileAlignment
    Put32(image, kPe + 0x50, 0x1000);    // SizeOfImage
    Put32(image, kPe + 0x54, kHeaders);  // SizeOfHeaders
    Put32(image, kPe + 0x74, 16);        // NumberOfRvaAndSizes
    Put32(image, kPe + 0x78 + 4 * 8, static_cast<std::uint32_t>(kHeaders));
    Put32(image, kPe + 0x78 + 4 * 8 + 4, static_cast<std::uint32_t>(size));
    image.insert(image.end(), data, data + size);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TCertificateEntry entry;
    entry.Type = kCertificateTypePkcs7;
    DecodeSignedData(data, size, entry);
    if (entry.Certificates.size() > kMaxSignatureCertificates) std::abort();  // the cap was passed

    const std::vector<std::uint8_t> image = ImageAround(data, size);
    BinaryFile source = FuzzInputSource(image.data(), image.size());
    TFileStruct summary;
    ReadPeInfo(source, summary);
    const TSignatureInfo info = ReadSignature(source, summary);
    if (info.Entries.size() > kMaxCertificateEntries) std::abort();
    if (summary.Status == kStatusLoaded && info.Authentihash.size() != 64) std::abort();
    return 0;
}
