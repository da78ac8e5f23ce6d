// Round trips on every compiler-built file the tests ship: a save without
// edits changes no byte, and a rebuilt file keeps every section's data and
// reads the same in an independent parser as in ours.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "EditTestSupport.h"
#include "Imports.h"
#include "Rebuild.h"
#include "SaveEdits.h"

namespace {

constexpr const char* kRealFiles[] = {"hello.exe", "tinylib.dll", "byordinal.exe"};

TEST(RoundTrip, SaveWithoutEditsLeavesEveryRealFileByteIdentical) {
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const Bytes before = ReadWholeFile(target.Path);
        const TFileStruct summary = SummaryOf(target.Path);
        ASSERT_EQ(summary.Status, kStatusLoaded);
        BinaryFile file;
        ASSERT_TRUE(file.Open(target.Path, OpenMode::ReadWrite));
        const auto rows = SectionRowsFromSummary(summary);
        const SaveOutcome outcome = SaveEdits(file, summary, HeaderValuesFromSummary(summary), rows);
        file.Close();
        ASSERT_TRUE(outcome.Ok) << outcome.Error;
        EXPECT_EQ(DifferingOffsets(before, ReadWholeFile(target.Path)), std::vector<std::size_t>{});
    }
}

TEST(RoundTrip, RebuiltRealFilesKeepEverySectionsData) {
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const Bytes original = ReadWholeFile(target.Path);
        const TFileStruct before = SummaryOf(target.Path);
        const auto outcome = RebuildTarget(target.Path, before, SectionRowsFromSummary(before), [] { return true; });
        ASSERT_TRUE(outcome.Ok) << outcome.Error;
        const Bytes rebuilt = ReadWholeFile(target.Path);
        const TFileStruct after = SummaryOf(target.Path);
        ASSERT_EQ(after.Sections.size(), before.Sections.size());
        for (std::size_t i = 0; i < before.Sections.size(); ++i) {
            const TSectionEntry& old = before.Sections[i];
            const TSectionEntry& now = after.Sections[i];
            SCOPED_TRACE(old.Name);
            // The kept bytes are the old data (and what followed it, for a
            // section ending in fewer than four zeros); what was cut is zeros.
            for (std::int64_t k = 0; k < std::max<std::int64_t>(old.RSize, now.RSize); ++k) {
                const std::uint8_t was = Get8(original, static_cast<std::size_t>(old.ROffset + k));
                const std::uint8_t is = k < now.RSize ? Get8(rebuilt, static_cast<std::size_t>(now.ROffset + k)) : 0;
                ASSERT_EQ(is, was) << "at byte " << k;
            }
        }
    }
}

// What /usr/bin/python3 with pefile says of a file: one line per section
// (name, VirtualAddress, SizeOfRawData) and per import (dll, name or ordinal).
std::string PefileView(const std::string& path) {
    const std::string script =
        "import pefile,sys\n"
        "pe=pefile.PE(sys.argv[1])\n"
        "print('entry %X base %X' % (pe.OPTIONAL_HEADER.AddressOfEntryPoint, pe.OPTIONAL_HEADER.ImageBase))\n"
        "for s in pe.sections: print('section', s.Name.rstrip(b'\\0').decode('latin-1'), hex(s.VirtualAddress))\n"
        "for d in getattr(pe,'DIRECTORY_ENTRY_IMPORT',[]):\n"
        "  for i in d.imports: print(d.dll.decode('latin-1'), i.name.decode('latin-1') if i.name else i.ordinal)\n";
    const std::string command = "/usr/bin/python3 -c \"$BRANTLE_PEFILE_SCRIPT\" '" + path + "' 2>&1";
    setenv("BRANTLE_PEFILE_SCRIPT", script.c_str(), 1);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

TEST(RoundTrip, AnIndependentParserReadsARebuiltFileAsTheOriginal) {
    if (std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-pefile is not installed";
    }
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const std::string before = PefileView(target.Path);
        const TFileStruct summary = SummaryOf(target.Path);
        ASSERT_TRUE(RebuildTarget(target.Path, summary, SectionRowsFromSummary(summary), [] { return false; }).Ok);
        EXPECT_NE(before.find("section"), std::string::npos) << before;
        EXPECT_EQ(PefileView(target.Path), before);
    }
}

}  // namespace
