// Rebuilding the compiler-built files of tests/fixtures/real/: the result is
// still a PE file with the same headers (but for the patched fields), the same
// sections and the same imports.
//
// Cross-checked once by hand with an independent parser on each rebuilt file:
//   /usr/bin/python3 -c 'import pefile,sys; pe=pefile.PE(sys.argv[1]);
//       print(pe.get_warnings()); print([i.dll for i in pe.DIRECTORY_ENTRY_IMPORT])' rebuilt.exe
// which reported no warnings and the same DLLs, and `readpe -S -i rebuilt.exe`.

#include <gtest/gtest.h>

#include <string>

#include "EditTestSupport.h"
#include "io/Alignment.h"
#include "read/Imports.h"
#include "write/Rebuild.h"

namespace {

TImportList ImportsOf(const std::string& path) {
    TImportList list;
    std::int32_t count = 0;
    EXPECT_TRUE(ReadImports(path, list, count).ok());
    return list;
}

TEST(RebuildRealFile, KeepsHeadersSectionsAndImports) {
    // lld packs sections tightly: where a section's data ends in fewer than
    // four zero bytes the rebuild keeps four bytes more, so those files may
    // grow by a few bytes; the others shrink.
    const struct {
        const char* name;
        bool shrinks;
    } files[] = {{"hello.exe", true},       {"tinylib.dll", true},    {"byordinal.exe", true},
                 {"symbols.exe", true},     {"hello64.exe", true},    {"tinylib64.dll", true},
                 {"byordinal64.exe", true}, {"delayload.exe", false}, {"delayload64.exe", false},
                 {"forwards.dll", true},    {"hellonet.exe", true},   {"signed.exe", true}};
    for (const auto& [name, shrinks] : files) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const TFileStruct before = SummaryOf(target.Path);
        ASSERT_EQ(before.Status, kStatusLoaded);
        const TImportList importsBefore = ImportsOf(target.Path);
        const auto rows = SectionRowsFromSummary(before);

        const auto outcome = RebuildTarget(target.Path, before, rows, [] { return false; });
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        if (shrinks) {
            EXPECT_LT(outcome.value().NewSize, outcome.value().OldSize);
        }

        const TFileStruct after = SummaryOf(target.Path);
        ASSERT_EQ(after.Status, kStatusLoaded);
        HeaderValues expected = HeaderValuesFromSummary(before);
        expected[kFileAlignmentField] = 0x200;
        expected[kSizeOfImageField] =
            RoundUp(rows.back().VOffset + rows.back().VSize, static_cast<std::uint32_t>(before.SectionAlignment));
        expected[kSizeOfHeadersField] = static_cast<std::uint32_t>(after.Sections.front().ROffset);
        if (before.CheckSum != 0) {
            expected[kCheckSumField] =
                ChecksumOfImage(ReadWholeFile(target.Path), static_cast<std::size_t>(before.PeOffset) + 0x58);
        }
        EXPECT_EQ(HeaderValuesFromSummary(after), expected);
        EXPECT_EQ(after.ImportTable, before.ImportTable);
        EXPECT_EQ(after.Iat, before.Iat);

        ASSERT_EQ(after.Sections.size(), before.Sections.size());
        for (std::size_t i = 0; i < after.Sections.size(); ++i) {
            const auto& old = before.Sections[i];
            const auto& now = after.Sections[i];
            EXPECT_EQ(now.Name, old.Name);
            EXPECT_EQ(now.VOffset, old.VOffset);
            EXPECT_EQ(now.VSize, old.VSize);
            EXPECT_EQ(now.Flags, old.Flags);
            EXPECT_EQ(now.ROffset % 0x200, 0) << now.Name;
            EXPECT_LE(now.RSize, old.RSize + 4) << now.Name;
        }

        const TImportList importsAfter = ImportsOf(target.Path);
        ASSERT_EQ(importsAfter.Dlls.size(), importsBefore.Dlls.size());
        EXPECT_FALSE(importsBefore.Dlls.empty());
        for (std::size_t d = 0; d < importsAfter.Dlls.size(); ++d) {
            const auto& old = importsBefore.Dlls[d];
            const auto& now = importsAfter.Dlls[d];
            EXPECT_EQ(now.Name, old.Name);
            ASSERT_EQ(now.Functions.size(), old.Functions.size()) << now.Name;
            for (std::size_t f = 0; f < now.Functions.size(); ++f) {
                EXPECT_EQ(now.Functions[f].Name, old.Functions[f].Name);
                EXPECT_EQ(now.Functions[f].Ordinal, old.Functions[f].Ordinal);
            }
        }
    }
}

}  // namespace
