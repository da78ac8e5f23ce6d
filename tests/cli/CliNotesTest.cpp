// The notes that qualify info's output, and names that no terminal or JSON
// reader should have to trust.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "CliRunner.h"
#include "DirectoryImages.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

Bytes Pe32PlusImage() {
    PeImageBuilder builder;
    builder.Pe32Plus();
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    return builder.Build();
}

// 40 sections declared, but the file ends with the headers at 0x400: only
// the entries that start before the end can be read.
Bytes CutSectionTableImage() {
    PeImageBuilder builder;
    builder.Header().NumberOfSections = 40;
    return builder.Build();
}

// The second DLL's function list runs off the end of the file.
Bytes CutImportListImage() {
    PeImageBuilder builder;
    builder.AddSection(".idata", 0x1000, 0x1000, 0x1000, 0x400, kDataSectionFlags);
    const ImportLayout layout =
        builder.AddImports(0x1000, {{"A.dll", {ImportedFunction::ByOrdinal(1)}},
                                    {"B.dll", {ImportedFunction::ByOrdinal(2), ImportedFunction::ByOrdinal(3)}}});
    Bytes image = builder.Build();
    image.resize(0x400 + (layout.ThunkRvas[1] - 0x1000) + 4);  // keeps B's first entry only
    return image;
}

struct NoteCase {
    const char* Name;
    Bytes (*Image)();
    const char* TextNote;  // the start of the note line in the text form
    const char* FlagKey;   // the JSON flag that is true
    const char* NoteKey;   // the JSON key holding the note
};

const NoteCase kNoteCases[] = {
    {"Pe32Plus", Pe32PlusImage, "Note: 64-bit (PE32+)", "pe32plus", "pe32plusNote"},
    {"SectionTableCut", CutSectionTableImage, "Note: The section table runs past the end of the file: 17 of the 40",
     "sectionsTruncated", "sectionsTruncatedNote"},
    {"ImportListCut", CutImportListImage, "Note: The import list is incomplete: the import data runs past the end",
     "importsIncomplete", "importsIncompleteReason"},
};

class CliNotesTest : public testing::TestWithParam<NoteCase> {};

TEST_P(CliNotesTest, TextAndJsonCarryTheNote) {
    const NoteCase& test = GetParam();
    const TempFile target = WriteTempFile(test.Image());

    const CliRun text = RunCli({"info", target.Path});
    const CliRun json = RunCli({"info", "--json", target.Path});

    ASSERT_EQ(text.ExitCode, 0) << text.Err;
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    EXPECT_NE(text.Out.find(std::string("\n") + test.TextNote), std::string::npos) << text.Out;
    const auto info = nlohmann::json::parse(json.Out);
    EXPECT_EQ(info.at(test.FlagKey), true);
    ASSERT_TRUE(info.at(test.NoteKey).is_string());
    // The same sentence in both forms.
    const std::string note = info.at(test.NoteKey).get<std::string>();
    EXPECT_NE(text.Out.find("Note: " + note + "\n"), std::string::npos) << note;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliNotesTest, testing::ValuesIn(kNoteCases),
                         [](const testing::TestParamInfo<NoteCase>& info) { return info.param.Name; });

TEST(CliNotesTest, CutTablesListWhatWasRead) {
    const TempFile sections = WriteTempFile(CutSectionTableImage());
    const TempFile imports = WriteTempFile(CutImportListImage());

    const auto sectionInfo = nlohmann::json::parse(RunCli({"info", "--json", sections.Path}).Out);
    const auto importInfo = nlohmann::json::parse(RunCli({"info", "--json", imports.Path}).Out);

    EXPECT_EQ(sectionInfo.at("header").at("numberOfSections"), 40);
    EXPECT_EQ(sectionInfo.at("sections").size(), 17u);
    EXPECT_EQ(importInfo.at("importsLimit"), "endOfFile");
    ASSERT_EQ(importInfo.at("imports").size(), 2u);
    EXPECT_EQ(importInfo.at("imports")[1].at("functions")[0].at("ordinal"), 2);
}

TEST(CliHostileNamesTest, ControlBytesAreEscapedAndJsonStaysValid) {
    PeImageBuilder builder;
    builder.AddSection(std::string("\x1b[2J\x07", 5), 0x1000, 0x1000, 0x1000, 0x400, kDataSectionFlags);
    builder.AddImports(0x1000, {{"caf\xE9.dll", {ImportedFunction::ByName("Get\nName")}}});
    const TempFile target = WriteTempFile(builder.Build());

    const CliRun text = RunCli({"info", target.Path});
    const CliRun json = RunCli({"info", "--json", target.Path});

    ASSERT_EQ(text.ExitCode, 0) << text.Err;
    EXPECT_NE(text.Out.find("\\x1B[2J\\x07 "), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("    Get\\x0AName\n"), std::string::npos) << text.Out;
    EXPECT_EQ(text.Out.find('\x1b'), std::string::npos);
    EXPECT_NE(text.Out.find("caf\xE9.dll"), std::string::npos);  // other bytes as the report writes them

    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    const auto info = nlohmann::json::parse(json.Out);
    EXPECT_EQ(info.at("sections")[0].at("name"), "\x1b[2J\x07");
    EXPECT_EQ(info.at("imports")[0].at("name"), "caf\u00E9.dll");
    EXPECT_EQ(info.at("imports")[0].at("functions")[0].at("name"), "Get\nName");
}

// Only '/' separates folders here: a backslash or a colon is part of the
// file's own name in info and in the report.
TEST(CliHostileNamesTest, BackslashesAndColonsBelongToTheFileName) {
    for (const char* name : {"a:b.exe", "back\\slash.exe"}) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(PeImageBuilder().Build(), name);

        const CliRun info = RunCli({"info", target.Path});
        const CliRun report = RunCli({"report", target.Path});

        ASSERT_EQ(info.ExitCode, 0) << info.Err;
        EXPECT_EQ(info.Out.rfind("File Name                : " + std::string(name) + "\n", 0), 0u) << info.Out;
        ASSERT_EQ(report.ExitCode, 0) << report.Err;
        EXPECT_NE(report.Out.find("File Name :               " + std::string(name) + "\r\n"), std::string::npos)
            << report.Out;
    }
}

// A value that a reader's cap or the end of the file cuts: the same sentence
// in info --json's "incomplete", under the directory's key, and as a note of
// info --all.
struct CutValueCase {
    const char* Name;
    Bytes (*Image)();
    const char* IncompleteKey;
    const char* Note;
};

const CutValueCase kCutValueCases[] = {
    {"ExportName", [] { return LongExportNameImage(6000); }, "exports",
     "An export name is longer than 4096 bytes and is shown cut."},
    {"ResourceName", [] { return LongResourceNameImage(2000); }, "resources",
     "A resource name is longer than 1024 UTF-16 units and is shown cut."},
    {"PdbPath", [] { return LongPdbPathImage(9000); }, "debug",
     "A PDB path is longer than 4096 bytes and is shown cut."},
    {"FourthResourceLevel", FourthLevelResourceImage, "resources",
     "The resource list is incomplete: the tree goes deeper than the three levels the loader reads; what lies below "
     "them is not listed."},
    {"VersionPastTheEnd", VersionPastEndImage, "resources",
     "The version information runs past the end of the file; only the strings before it are shown."},
    {"ClrVersionCut", ClrVersionCutImage, "clr",
     "The CLR metadata version runs past the end of the file and is shown cut."},
};

class CliCutValueTest : public testing::TestWithParam<CutValueCase> {};

TEST_P(CliCutValueTest, JsonAndTextSayWhatIsCut) {
    const CutValueCase& test = GetParam();
    const TempFile target = WriteTempFile(test.Image());

    const CliRun text = RunCli({"info", "--all", target.Path});
    const CliRun json = RunCli({"info", "--json", target.Path});

    ASSERT_EQ(text.ExitCode, 0) << text.Err;
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    const auto info = nlohmann::json::parse(json.Out);
    EXPECT_EQ(info.at("incomplete").at(test.IncompleteKey), test.Note);
    EXPECT_NE(text.Out.find(std::string("\nNote: ") + test.Note + "\n"), std::string::npos) << text.Out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliCutValueTest, testing::ValuesIn(kCutValueCases),
                         [](const testing::TestParamInfo<CutValueCase>& info) { return info.param.Name; });

}  // namespace
