// What a rebuild does with the bytes after the last section (kept at the next
// 0x200 step or dropped) and with the pointers at file data that the headers
// and the debug directory hold: moved with their bytes, or cleared.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "pe/Structures.h"
#include "write/Rebuild.h"

namespace {

constexpr std::uint32_t kDebugRva = 0x2010;

// Where things lie in the image below, and where a rebuild puts them.
constexpr std::uint32_t kOverlay = 0x3000;  // the sections' raw data ends here
constexpr std::uint32_t kOverlaySize = 0x800;
constexpr std::uint32_t kSymbols = 0x3000;      // 4 symbols and the string table's size
constexpr std::uint32_t kCertificate = 0x3200;  // 0x100 bytes
constexpr std::uint32_t kOverlayDebugData = 0x3410;
constexpr std::uint32_t kRebuiltEnd = 0x524;  // .rdata keeps 0x124 bytes from 0x400
constexpr std::uint32_t kKeptOverlay = 0x600;

struct DebugEntry {
    std::uint32_t SizeOfData;
    std::uint32_t AddressOfRawData;
    std::uint32_t PointerToRawData;
};

// A file aligned at 0x1000, so that a rebuild moves both sections, with:
//   .text   0x100 bytes of code at 0x1000: kept 0x104 at 0x200
//   .rdata  at 0x2000, a debug directory at RVA 0x2010 whose three entries
//           point at a record in .rdata (0x2100), at a record in the
//           overlay, and at .text's trailing zeros that the rebuild cuts;
//           kept 0x124 at 0x400
//   overlay 0x800 bytes at 0x3000: the COFF symbol table, a certificate at
//           0x3200 and the second debug record
Bytes PointerImage(std::uint32_t debugRva = kDebugRva, std::uint32_t debugSize = 3 * 28, std::uint32_t symbolCount = 4,
                   std::uint32_t certificateSize = 0x100) {
    Bytes rdata = NonZeroPattern(0x120, 7);
    const DebugEntry entries[] = {
        {0x20, 0x2100, 0x2100},
        {0x40, 0, kOverlayDebugData},
        {0x10, 0, 0x1800},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        PutFields(rdata, 0x10 + StructSize(kDebugEntryFields, false) * k, kDebugEntryFields, false,
                  {{"characteristics", 0},
                   {"timeDateStamp", 0},
                   {"majorVersion", 0},
                   {"minorVersion", 0},
                   {"type", 2},  // CodeView
                   {"size", entries[k].SizeOfData},
                   {"rva", entries[k].AddressOfRawData},
                   {"pointerToRawData", entries[k].PointerToRawData}});
    }
    PeImageBuilder builder;
    builder.Header().FileAlignment = 0x1000;
    builder.Header().SizeOfHeaders = 0x1000;
    builder.AddSection(".text", 0x100, 0x1000, 0x1000, 0x1000, kCodeSectionFlags, NonZeroPattern(0x100, 1));
    builder.AddSection(".rdata", 0x200, 0x2000, 0x1000, 0x2000, kRdataSectionFlags, rdata);
    builder.SetDataDirectory(6, debugRva, debugSize);
    builder.SetDataDirectory(4, kCertificate, certificateSize);
    Bytes image = builder.Build();
    image.resize(kOverlay, 0);
    PutBytes(image, kOverlay, NonZeroPattern(kOverlaySize, 0x40));
    SetHeaderField(image, "PointerToSymbolTable", kSymbols);
    SetHeaderField(image, "NumberOfSymbols", symbolCount);
    return image;
}

Result<RebuildSizes> RebuildWithOverlayAnswer(const std::string& path, bool keep,
                                              std::vector<std::int64_t>* asked = nullptr) {
    const TFileStruct info = SummaryOf(path);
    RebuildQuestions questions;
    questions.FixVirtualSizes = [] { return false; };
    questions.KeepOverlay = [keep, asked](std::int64_t size) {
        if (asked) asked->push_back(size);
        return keep;
    };
    return RebuildTarget(path, info, SectionRowsFromSummary(info), questions);
}

// A field of debug entry entry of a rebuilt image, whose .rdata starts at 0x400.
std::uint64_t DebugField(const Bytes& rebuilt, std::size_t entry, std::string_view key) {
    return GetField(rebuilt, 0x400 + 0x10 + StructSize(kDebugEntryFields, false) * entry, kDebugEntryFields, false,
                    key);
}

std::uint64_t DebugPointer(const Bytes& rebuilt, std::size_t entry) {
    return DebugField(rebuilt, entry, "pointerToRawData");
}

TEST(RebuildOverlay, KeepsOrDropsTheOverlayAndMovesEveryPointerWithItsBytes) {
    struct Case {
        const char* What;
        bool Keep;
        std::size_t Size;
        std::uint32_t Symbols, SymbolCount, Certificate, CertificateSize;
        std::uint32_t Debug[3];
    };
    const Case cases[] = {
        // Only the record inside .rdata survives a drop; .text's cut zeros never do.
        {"dropped", false, kRebuiltEnd, 0, 0, 0, 0, {0x500, 0, 0}},
        {"kept",
         true,
         kKeptOverlay + kOverlaySize,
         kKeptOverlay,
         4,
         kKeptOverlay + 0x200,
         0x100,
         {0x500, kKeptOverlay + 0x410, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes before = PointerImage();
        const TempFile target = WriteTempFile(before);
        std::vector<std::int64_t> asked;
        const Result<RebuildSizes> outcome = RebuildWithOverlayAnswer(target.Path, c.Keep, &asked);
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        EXPECT_EQ(asked, std::vector<std::int64_t>{kOverlaySize});
        EXPECT_EQ(outcome.value().OverlaySize, kOverlaySize);
        EXPECT_EQ(outcome.value().OverlayKept, c.Keep);

        const Bytes after = ReadWholeFile(target.Path);
        ASSERT_EQ(after.size(), c.Size);
        EXPECT_EQ(outcome.value().NewSize, static_cast<std::int64_t>(c.Size));
        EXPECT_EQ(GetHeaderField(after, "PointerToSymbolTable"), c.Symbols);
        EXPECT_EQ(GetHeaderField(after, "NumberOfSymbols"), c.SymbolCount);
        EXPECT_EQ(GetHeaderField(after, "Security.Rva"), c.Certificate);
        EXPECT_EQ(GetHeaderField(after, "Security.Size"), c.CertificateSize);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(DebugPointer(after, k), c.Debug[k]) << "debug entry " << k;
        // The record the first entry points at is where its new pointer says,
        // and the entries' addresses are left as they were.
        EXPECT_TRUE(std::equal(after.begin() + 0x500, after.begin() + 0x520, before.begin() + 0x2100));
        EXPECT_EQ(DebugField(after, 0, "rva"), 0x2100u);
        if (c.Keep) {
            EXPECT_TRUE(std::all_of(after.begin() + kRebuiltEnd, after.begin() + kKeptOverlay,
                                    [](std::uint8_t b) { return b == 0; }));
            EXPECT_TRUE(std::equal(after.begin() + kKeptOverlay, after.end(), before.begin() + kOverlay));
        }
    }
}

// An installer: a payload after the last section that nothing in the headers
// points at, found by the installer at a 0x200 step.
TEST(RebuildOverlay, AnInstallersPayloadIsKeptByteForByteAtThe200StepAfterTheSections) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x300, 0x1000, 0x400, 0x400, kCodeSectionFlags, NonZeroPattern(0x2F1, 3));
    builder.AddSection(".rsrc", 0x80, 0x2000, 0x200, 0x800, kRdataSectionFlags, NonZeroPattern(0x7F, 9));
    Bytes image = builder.Build();
    const Bytes payload = NonZeroPattern(0x1234, 0x21);
    PutBytes(image, 0xA00, payload);
    const TempFile target = WriteTempFile(image);

    const Result<RebuildSizes> outcome = RebuildWithOverlayAnswer(target.Path, true);

    ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
    // .text keeps 0x2F5 bytes at 0x200, .rsrc 0x83 at 0x600: the payload follows at 0x800.
    const Bytes after = ReadWholeFile(target.Path);
    ASSERT_EQ(after.size(), 0x800u + payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), after.begin() + 0x800));
    EXPECT_TRUE(std::all_of(after.begin() + 0x683, after.begin() + 0x800, [](std::uint8_t b) { return b == 0; }));
}

TEST(RebuildOverlay, AsksNothingWhenNothingFollowsTheLastSection) {
    struct Case {
        const char* What;
        std::vector<std::uint32_t> RSizes;  // of .text and .data, file ending at .data's end
    };
    const Case cases[] = {
        {"the file ends with the last section", {0x200, 0x200}},
        // The last row by offset decides, whatever the list order.
        {"rows without raw data count for nothing", {0x200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PeImageBuilder builder;
        builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x600, kCodeSectionFlags, NonZeroPattern(0x200, 1));
        builder.AddSection(".data", 0x200, 0x2000, 0x200, 0x400, kDataSectionFlags, NonZeroPattern(0x200, 2));
        const TempFile target = WriteTempFile(builder.Build());
        const TFileStruct info = SummaryOf(target.Path);
        auto rows = SectionRowsFromSummary(info);
        rows[1].RSize = c.RSizes[1];
        bool asked = false;
        const RebuildQuestions questions{{}, [&asked](std::int64_t) { return asked = true; }};
        const Result<RebuildSizes> outcome = RebuildTarget(target.Path, info, rows, questions);
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        EXPECT_FALSE(asked);
        EXPECT_EQ(outcome.value().OverlaySize, 0);
    }
}

TEST(RebuildOverlay, HostilePointersAreClearedOrLeftAndNeverFollowedFar) {
    struct Case {
        const char* What;
        Bytes Image;
        bool Keep;
        std::uint32_t Symbols, Certificate, FirstDebug;
    };
    const Case cases[] = {
        // 18 x 0xFFFFFFFF bytes of symbols cannot lie in the file.
        {"a symbol count past any file", PointerImage(kDebugRva, 84, 0xFFFFFFFF), true, 0, kKeptOverlay + 0x200, 0x500},
        {"a certificate running past the end", PointerImage(kDebugRva, 84, 4, 0x10000), true, kKeptOverlay, 0, 0x500},
        // The walk stops at the kept bytes of .rdata (and at 256 entries).
        {"a debug directory of 4 GiB", PointerImage(kDebugRva, 0xFFFFFFFF), false, 0, 0, 0x500},
        // In no row: the entries are not found and stay as they were.
        {"a debug directory at an address no section holds", PointerImage(0x9000), false, 0, 0, 0x2100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TempFile target = WriteTempFile(c.Image);
        const Result<RebuildSizes> outcome = RebuildWithOverlayAnswer(target.Path, c.Keep);
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        const Bytes after = ReadWholeFile(target.Path);
        EXPECT_EQ(GetHeaderField(after, "PointerToSymbolTable"), c.Symbols);
        EXPECT_EQ(GetHeaderField(after, "Security.Rva"), c.Certificate);
        EXPECT_EQ(DebugPointer(after, 0), c.FirstDebug);
    }
}

}  // namespace
