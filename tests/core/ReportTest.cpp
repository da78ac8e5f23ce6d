// The text report: a golden copy of a whole report, and the layout of its
// section table and import lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PeBuilder.h"
#include "describe/Report.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"

namespace {

const std::string kGoldenDir = BRANTLE_CORE_GOLDEN_DIR;

// Binary mode keeps the CR LF pairs as they are, so the comparison covers the line ends too. A
// file that cannot be opened gives an empty string, which then fails against a real report.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both records are read from the same file, and BuildReportLines needs the two together.
struct LoadedImage {
    TFileStruct summary;
    TImportList imports;
};

// The given name becomes the file's name on disk, and so the FileName of the summary. Only the
// imports are checked here, with EXPECT rather than ASSERT, because a fatal assertion needs a
// function that returns void.
LoadedImage Load(const Bytes& image, std::string_view name) {
    const TempFile target = WriteTempFile(image, name);
    LoadedImage loaded;
    ReadPeInfo(target.Path, loaded.summary);
    std::int32_t count = 0;
    EXPECT_TRUE(ReadImports(target.Path, loaded.imports, count).ok());
    return loaded;
}

// Every header value differs, two sections (one with an 8-character name),
// imports by name and by ordinal, and a DLL with no functions.
Bytes BasicImage() {
    PeImageBuilder builder;
    PeHeaderValues& h = builder.Header();
    h.TimeDateStamp = 0x4A5B6C7D;
    h.Characteristics = 0x010F;
    h.EntryPoint = 0x1234;
    h.CheckSum = 0x0001E2F3;
    h.Subsystem = 3;
    builder.SetDataDirectory(kExportDirectory, 0x3000, 0x40)
        .SetDataDirectory(kResourceDirectory, 0x4000, 0x1F0)
        .SetDataDirectory(kTlsDirectory, 0x2300, 0x18)
        .SetDataDirectory(kIatDirectory, 0x2100, 0x1C);
    // The raw data of the two sections lies back to back: 0x400 + 0x1400 = 0x1800, where .idata
    // begins.
    builder.AddSection(".textbss", 0x1234, 0x1000, 0x1400, 0x400, kCodeSectionFlags);
    builder.AddSection(".idata", 0x2F0, 0x3000, 0x400, 0x1800, kDataSectionFlags);
    // RVA 0x3000 is the start of .idata, so the import data has a section behind it that maps it
    // to the file.
    builder.AddImports(0x3000, {{"KERNEL32.dll",
                                 {ImportedFunction::ByName("ExitProcess", 0x11A), ImportedFunction::ByOrdinal(0x12A),
                                  ImportedFunction::ByName("GetTickCount", 0x1F2)}},
                                {"msvcrt.dll", {ImportedFunction::ByName("printf", 7)}},
                                {"EMPTY.dll", {}}});
    return builder.Build();
}

TEST(Report, MatchesTheGoldenReport) {
    const LoadedImage loaded = Load(BasicImage(), "basic.exe");
    const std::string actual = JoinReportText(BuildReportLines(loaded.summary, loaded.imports));
    const std::string goldenPath = kGoldenDir + "/report_basic.txt";
    // With the variable set, even to an empty value, the run rewrites the golden copy. It then
    // skips, since comparing the report with a file just made from it would prove nothing.
    if (std::getenv("BRANTLE_WRITE_GOLDEN") != nullptr) {
        std::ofstream(goldenPath, std::ios::binary) << actual;
        GTEST_SKIP() << "wrote " << goldenPath;
    }
    EXPECT_EQ(actual, ReadText(goldenPath)) << "a changed report format shows as a diff of " << goldenPath;
}

// CR LF ends each line instead of separating them, so the last line has it too, and an empty list
// gives no bytes at all.
TEST(Report, EveryLineEndsWithCrLf) {
    EXPECT_EQ(JoinReportText({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinReportText({}), "");
}

TEST(Report, SectionTableRowsLineUpUnderTheHeader) {
    const LoadedImage loaded = Load(BasicImage(), "basic.exe");
    const std::vector<std::string> lines = BuildReportLines(loaded.summary, loaded.imports);
    const std::string header =
        "|Name       |    VSize      |    VOffset    |    RSize      |    ROffset    |    Flags      |";
    // The table is found by its header line, and the checks below are positions relative to it: a
    // rule before and after it, then two rows, then a closing rule.
    const auto at = std::find(lines.begin(), lines.end(), header);
    ASSERT_NE(at, lines.end());
    const std::string rule(93, '-');
    EXPECT_EQ(*(at - 1), rule);
    EXPECT_EQ(*(at + 1), rule);
    EXPECT_EQ(*(at + 4), rule);
    // A row is one '|' followed by six 16-character cells, each with its bar at index 11. The
    // first cell starts at 1, so the bars fall at 1 + 11 = 12 and then every 16 characters up to
    // 92. This is also why the rule is 93 characters long.
    const std::vector<std::size_t> bars = {0, 12, 28, 44, 60, 76, 92};  // columns 1, 13, ... 93
    for (const std::string& line : {header, *(at + 2), *(at + 3)}) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '|') found.push_back(i);
        EXPECT_EQ(found, bars) << line;
    }
    EXPECT_EQ(*(at + 2),
              "|.textbss   |    00001234   |    00001000   |    00001400   |    00000400   |    60000020   |    ");
    // 1 + 6 * 16 = 97: the four spaces behind the last bar belong to the last cell and are kept.
    EXPECT_EQ((at + 2)->size(), 97u);
    EXPECT_EQ(*(at + 3),
              "|.idata     |    000002F0   |    00003000   |    00000400   |    00001800   |    C0000040   |    ");
}

TEST(Report, AnImageWithoutSectionsOrImportsKeepsItsFrame) {
    PeImageBuilder builder;
    const LoadedImage loaded = Load(builder.Build(), "bare.exe");
    const std::vector<std::string> lines = BuildReportLines(loaded.summary, loaded.imports);
    const auto sections = std::find(lines.begin(), lines.end(), "[Sections]");
    ASSERT_NE(sections, lines.end());
    const std::string rule(93, '-');
    // Makes sure that the offsets up to 8 used below stay inside the list.
    ASSERT_GE(lines.end() - sections, 9);
    EXPECT_EQ(*(sections + 1), rule);
    EXPECT_EQ(*(sections + 3), rule);
    EXPECT_EQ(*(sections + 4), rule);  // no rows between the rules
    EXPECT_EQ(*(sections + 5), "");
    EXPECT_EQ(*(sections + 6), "[Imports]");
    EXPECT_EQ(*(sections + 7), "");  // no DLLs: straight to the closing lines
    EXPECT_EQ(*(sections + 8), std::string(14, ' ') + std::string(16, '.') + "Hoping you'll enjoy this little tool" +
                                   std::string(16, '.'));
    EXPECT_EQ(lines.end() - sections, 10);  // and the credit line
}

// The import list is built by hand, so the layout can be checked without an image.
TEST(Report, ImportLinesNumberFunctionsAndWriteOrdinalsInFull) {
    TImportList imports;
    const auto function = [](std::string name, std::uint64_t ordinal) {
        TFunctionEntry entry;
        entry.Name = std::move(name);
        entry.Ordinal = ordinal;
        return entry;
    };
    // The third entry has a bit set between the flag and the number: of 0x8001FFFF only the low 16
    // bits count, so it prints as 0000FFFF.
    imports.Dlls.push_back(
        {"A.dll", 3, {function("First", 0), function("", 0x8000012A), function("", 0x8001FFFF)}, {}});
    // A DLL without functions still gets its name between two lines of stars, and the next DLL's
    // stars follow at once.
    imports.Dlls.push_back({"B.dll", 0, {}, {}});
    imports.Dlls.push_back({"C.dll", 1, {function("Only", 0)}, {}});
    // An empty summary is enough, because only the lines after "[Imports]" are compared.
    const std::vector<std::string> lines = BuildReportLines(TFileStruct{}, imports);
    const auto start = std::find(lines.begin(), lines.end(), "[Imports]");
    ASSERT_NE(start, lines.end());
    const std::string stars(25, '*');
    // Numbering starts at 1 again for each DLL, and a single empty line closes the whole list, not
    // each DLL.
    const std::vector<std::string> expected = {
        stars,
        "       A.dll",
        stars,
        "1- First",
        "2- Ordinal : 0000012Ah",
        "3- Ordinal : 0000FFFFh",
        stars,
        "       B.dll",
        stars,
        stars,
        "       C.dll",
        stars,
        "1- Only",
        "",
    };
    // The extra 1 is the "[Imports]" line itself, which the copy below skips.
    ASSERT_GE(lines.end() - start, static_cast<std::ptrdiff_t>(expected.size() + 1));
    EXPECT_EQ(std::vector<std::string>(start + 1, start + 1 + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

// The text is padded to 16 first, and then the character at index 11 is replaced by the bar. A
// text of up to 11 characters stays whole; in "0123456789ABCDEF" the 'B' is lost. A longer text is
// not cut, so its cell is wider than 16 and would push the following columns out of line.
TEST(PadColumn, PadsTo16AndPutsTheBarAtThe12thCharacter) {
    const struct {
        std::string text;
        std::string cell;
    } cases[] = {
        {"", "           |    "},
        {".text", ".text      |    "},
        {"ABCDEFGH", "ABCDEFGH   |    "},
        {"00001000", "00001000   |    "},
        {"ABCDEFGHIJK", "ABCDEFGHIJK|    "},
        {"0123456789ABCDEF", "0123456789A|CDEF"},
        {"0123456789ABCDEFGH", "0123456789A|CDEFGH"},
    };
    for (const auto& c : cases) EXPECT_EQ(PadColumn(c.text), c.cell) << c.text;
}

// Only entry 1 is given a name and flags, so a row made from entry 0 would show at once. The line
// already in the list must stay in front of the new one.
TEST(AddSectionRow, AppendsTheRowOfTheEntryAskedFor) {
    TFileStruct summary;
    summary.NumberOfSections = 2;
    summary.Sections.resize(2);
    summary.Sections[1].Name = "ABCDEFGH";
    summary.Sections[1].Flags = static_cast<std::int32_t>(0xE0000020);
    std::vector<std::string> lines = {"before"};
    AddSectionRow(lines, summary, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "|ABCDEFGH   |    00000000   |    00000000   |    00000000   |    00000000   |    E0000020   |    ");
}

}  // namespace
