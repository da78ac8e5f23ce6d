// The computed PE checksum against the plain definition, 16-bit word by word,
// across the reader's chunks and on files past 4 GiB (sparse: no disk used).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "read/Overlay.h"

namespace {

// The definition: the 16-bit little-endian words of the file (a last odd
// byte padded with zero), the CheckSum field's four bytes as zero, summed,
// folded to 16 bits, plus the file's length, cut to 32 bits.
std::uint32_t PlainChecksum(const Bytes& file, std::int64_t checksumAt) {
    const auto byteAt = [&](std::size_t i) -> std::uint64_t {
        const auto at = static_cast<std::int64_t>(i);
        if (i >= file.size() || (at >= checksumAt && at < checksumAt + 4)) return 0;
        return file[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2) sum += byteAt(i) | byteAt(i + 1) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + file.size());
}

TEST(ComputeChecksum, AgreesWithTheWordByWordSumAcrossChunks) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        const char* Name;
        std::size_t Size;
        std::int32_t PeOffset;  // the CheckSum field lies 0x58 further
        bool AllOnes;           // every byte FF: the largest carries
    };
    const Case cases[] = {
        {"empty", 0, 0x80, false},
        {"one byte", 1, 0x80, false},
        {"three bytes, the field past the end", 3, 0x80, true},
        {"odd, small", 0x2A1, 0x80, false},
        {"the field cut by the end", 0xDA, 0x80, true},
        {"odd, the field at an odd offset", 0x1001, 0x81, false},
        {"one chunk less a byte", kMiB - 1, 0x80, true},
        {"one chunk", kMiB, 0x80, false},
        {"one chunk and a byte", kMiB + 1, 0x80, true},
        {"the field across two chunks", kMiB + 0x10, static_cast<std::int32_t>(kMiB - 0x58 - 2), false},
        {"the field across two chunks, ones", 2 * kMiB + 3, static_cast<std::int32_t>(kMiB - 0x58 - 1), true},
        {"the field in the last chunk", 3 * kMiB + 5, static_cast<std::int32_t>(3 * kMiB - 0x40), true},
    };
    std::uint32_t state = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes file(c.Size, 0xFF);
        if (!c.AllOnes) {
            for (auto& byte : file) {
                state = state * 1103515245u + 12345u;
                byte = static_cast<std::uint8_t>(state >> 16);
            }
        }
        BinaryFile source;
        source.OpenBytes(file);
        TFileStruct summary;
        summary.PeOffset = c.PeOffset;
        EXPECT_EQ(ComputeChecksum(source, summary), PlainChecksum(file, std::int64_t{c.PeOffset} + 0x58));
    }
}

// A file of size bytes whose first bytes are image and the rest a hole.
std::string SparseCopy(const TempDir& folder, const Bytes& image, std::int64_t size) {
    const std::string path = folder.WriteFile("sparse.exe", image);
    if (::truncate(path.c_str(), size) != 0) return {};
    return path;
}

// Zeros add nothing to the sum: a file grown by a hole has the checksum of
// the image it starts with, less the image's length, plus its own length (cut
// to 32 bits). 5 GiB crosses both 2^31 and 2^32.
TEST(ComputeChecksum, ReadsFilesPastFourGiBAndRefusesPastTheLimit) {
    const Bytes image = ReadWholeFile(RealFixturePath("hello.exe"));
    ASSERT_FALSE(image.empty());
    const TFileStruct summary = SummaryOfImage(image);
    BinaryFile small;
    small.OpenBytes(image);
    const std::optional<std::uint32_t> smallSum = ComputeChecksum(small, summary);
    ASSERT_TRUE(smallSum.has_value());

    const TempDir folder;
    constexpr std::int64_t kFiveGiB = std::int64_t{5} << 30;
    const std::string path = SparseCopy(folder, image, kFiveGiB);
    if (path.empty()) GTEST_SKIP() << "this file system holds no 5 GiB file";
    BinaryFile big;
    ASSERT_TRUE(big.Open(path, OpenMode::ReadOnly));
    EXPECT_EQ(ComputeChecksum(big, summary),
              static_cast<std::uint32_t>(*smallSum - image.size() + static_cast<std::uint64_t>(kFiveGiB)));

    // Past the limit the file is not read at all.
    ASSERT_EQ(::truncate(path.c_str(), kMaxChecksumFileSize + 1), 0);
    BinaryFile tooBig;
    ASSERT_TRUE(tooBig.Open(path, OpenMode::ReadOnly));
    EXPECT_EQ(ComputeChecksum(tooBig, summary), std::nullopt);
    EXPECT_EQ(tooBig.BytesRead(), 0u);
}

}  // namespace
