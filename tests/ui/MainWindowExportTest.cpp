// "Export/Save info to a text file": the name the report gets, its bytes
// (those of `brantle-cli report` for the same file), and the folders it
// cannot be written to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "MainWindowTestWindows.h"

namespace {

// Two DLLs, with one function imported by ordinal among those imported by name, so the compared
// reports cover both kinds of import.
Bytes ImageWithImports() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0x90));
    builder.AddSection(".idata", 0x200, 0x2000, 0x200, 0x600, kDataSectionFlags);
    builder.AddImports(
        0x2000, {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess", 0x11A), ImportedFunction::ByOrdinal(0x12A)}},
                 {"USER32.dll", {ImportedFunction::ByName("MessageBoxA")}}});
    return builder.Build();
}

// What the command line writes for the file at path.
std::string CliReport(const std::string& path) {
    // Runs the program on the same file and takes its standard output as the expected text. Errors
    // go to the other channel, so they appear in the failure message and not in the report.
    QProcess cli;
    cli.start(QStringLiteral(BRANTLE_CLI_PATH), {QStringLiteral("report"), QString::fromStdString(path)});
    // EXPECT is used because the function returns a value. After a timeout the text may be short,
    // and the comparison in the caller then fails as well.
    EXPECT_TRUE(cli.waitForFinished(10000)) << "brantle-cli did not finish";
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    return cli.readAllStandardOutput().toStdString();
}

// Copies the file byte for byte, so line endings count in the comparison.
std::string FileText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

// Directory order is unspecified, so the names go into a set that can be compared whole. An extra
// file shows up as well as a missing one.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Whether this thread can make a new file in folder (the probe is removed).
bool CanCreateFileIn(const std::string& folder) {
    const std::string probe = folder + "/probe";
    // With O_CREAT and O_EXCL the call succeeds only by making a new file, so success proves the
    // folder can be written to. The mode bits alone would not tell, since a privileged user may
    // pass them.
    const int file = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (file < 0) return false;
    ::close(file);
    ::unlink(probe.c_str());
    return true;
}

// The prompt is answered from a queue filled beforehand. The test checks what the dialog was asked
// with, that no message follows, and that the target is still alone in its folder.
TEST(MainWindowExport, CancellingTheDialogWritesNothing) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(ImageWithImports());
    const std::string folder = std::filesystem::path(path).parent_path().string();
    rig.prompts.QueueCancel();

    rig.form1->Export1->trigger();

    const auto dialogs = rig.prompts.FileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, PromptKind::SaveFile);
    EXPECT_EQ(dialogs[0].title, "Chosse text file name ...");
    EXPECT_EQ(dialogs[0].filter, "Text files (.txt)|*.txt*");
    EXPECT_TRUE(rig.prompts.Messages().empty());
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"target.exe"}));
}

// Queues a chosen name, exports, and compares the folder's contents and the report's bytes. The
// suffix goes on even when the choice has it, so "x.txt" gives "x.txt.txt".
TEST(MainWindowExport, TheReportIsNamedTheChoiceWithTxtAppended) {
    struct Case {
        const char* chosen;
        const char* written;
        bool existsBefore;  // a report of that name is there already
    };
    const Case cases[] = {
        {"report", "report.txt", false},
        {"x.txt", "x.txt.txt", false},
        {"again", "again.txt", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.chosen);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(ImageWithImports());
        TempDir out;
        // The stream is a temporary and closes at the end of this statement, so the older report
        // is on disk before the export runs.
        if (testCase.existsBefore) std::ofstream(out.FilePath(testCase.written)) << "an older report";
        rig.prompts.QueueSaveFile(QString::fromStdString(out.FilePath(testCase.chosen)));

        rig.form1->Export1->trigger();

        EXPECT_TRUE(rig.prompts.Messages().empty()) << "replaced without a question";
        // Comparing the full set also shows that no file of the bare chosen name and no temporary
        // file is left.
        EXPECT_EQ(NamesIn(out.Path()), (std::set<std::string>{testCase.written}));
        EXPECT_EQ(FileText(out.FilePath(testCase.written)), CliReport(path));
    }
}

// Makes two pending edits, a new entry point and a removed section, and then exports. The command
// line reads the file on disk, which has neither, so equal reports mean the edits stayed out.
TEST(MainWindowExport, TheReportHoldsTheFileAsLoadedNotThePendingEdits) {
    struct Case {
        const char* name;
        Bytes image;
    };
    const Case cases[] = {
        {"a built image with imports", ImageWithImports()},
        {"a real program", ReadWholeFile(RealFixturePath("hello.exe"))},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(testCase.image);
        TForm1& form = *rig.form1;
        form.Edit5->setText(QStringLiteral("ABCDE"));
        // setText() does not move the focus, so the handler for leaving the box is called directly
        // to take the value.
        form.Edit5OnExit();
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
        form.RemoveSection1->trigger();
        TempDir out;
        rig.prompts.QueueSaveFile(QString::fromStdString(out.FilePath("info")));

        form.Export1->trigger();

        const std::string report = FileText(out.FilePath("info.txt"));
        EXPECT_EQ(report, CliReport(path));
        // 000ABCDE is the typed ABCDE padded to eight digits, the form in which the edit would
        // appear in a report.
        EXPECT_EQ(report.find("000ABCDE"), std::string::npos);
    }
}

// Exports into a missing folder and into a write-protected one. Both must end in one error message
// naming the file, with no report or temporary file and the target still loaded.
TEST(MainWindowExport, AFolderThatCannotTakeTheReportGivesAnErrorAndNoFile) {
    struct Case {
        const char* name;
        bool folderExists;
    };
    const Case cases[] = {
        {"a folder that does not exist", false},
        {"a folder the user may not write", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        rig.Load(ImageWithImports());
        TempDir scratch;
        const std::string folder = scratch.FilePath("reports");
        if (testCase.folderExists) std::filesystem::create_directory(folder);
        const std::string chosen = folder + "/report";
        rig.prompts.QueueSaveFile(QString::fromStdString(chosen));
        {
            // Mode 0444 on a folder: no file can be made in it.
            std::optional<WriteProtection> protection;
            // The protection lives in an optional because only one case needs it, and in a block
            // of its own so that it ends before the checks.
            if (testCase.folderExists) {
                protection.emplace(folder);
                // The mode does not bind a privileged user, so the probe finds out whether this
                // case can be tested at all.
                if (CanCreateFileIn(folder)) {
                    // The queued file name will not be used now and is dropped first. The skip
                    // leaves the whole test, after the missing-folder case has already run.
                    rig.prompts.DiscardAnswers();
                    GTEST_SKIP() << "this system lets the test write to a folder of mode 0444";
                }
            }
            rig.form1->Export1->trigger();
        }
        // Looking up names inside a folder needs its search permission, which 0444 lacks, so the
        // mode is widened before the checks below.
        if (testCase.folderExists) ::chmod(folder.c_str(), 0755);

        const auto messages = rig.prompts.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Error !!");
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        // The message must name the file that was to be written, with the suffix, and not the name
        // as chosen.
        EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(chosen + ".txt")))
            << messages[0].text.toStdString();
        EXPECT_FALSE(std::filesystem::exists(chosen));
        EXPECT_FALSE(std::filesystem::exists(chosen + ".txt"));
        if (testCase.folderExists) {
            EXPECT_TRUE(NamesIn(folder).empty()) << "no temporary file is left behind";
        }
        EXPECT_TRUE(rig.form1->FileLoaded) << "the target stays loaded";
    }
}

}  // namespace
