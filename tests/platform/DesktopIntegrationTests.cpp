/*
 * Checks the freedesktop entry that opens Windows executables with the program, from the quoting
 * of one path up to a real launch. The plain tests compare generated text, while the fixture tests
 * work in a temporary data folder named by XDG_DATA_HOME, so installing and removing entries
 * leaves the user's own folder alone. Two tests hand the entry to external tools,
 * desktop-file-validate and gio, and skip themselves where the tool is not installed. The cache
 * checks likewise depend on update-desktop-database being found.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "DesktopIntegration.h"
#include "PlatformError.h"

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const QString kVerb = QStringLiteral("Load into Brantle");

// A file that cannot be opened reads as empty, the same as an empty file, so a missing file shows
// up as a failed comparison in the calling test.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty permissions, the default, leave the file's mode as it was created. A short write counts as
// failure.
bool WriteAll(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
    // Closing flushes the buffered bytes, so a program started afterwards sees the whole file.
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Waits at most 30 seconds. A program that fails to start, crashes or runs out of time leaves
// finished false, so callers check that before they trust the exit code.
ProcessResult RunProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output joins standard output, so one string holds whatever the tool complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProcessResult result;
    result.finished = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Points XDG_DATA_HOME at a temporary folder for one test.
class DesktopIntegrationTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test starts with its own empty
    // folder. The variable has to be set before the code under test looks up the data folder.
    void SetUp() override {
        ASSERT_TRUE(dataHome_.isValid());
        savedDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome_); }

    // Built from the temporary folder rather than from DesktopEntryFolder(), so it gives an
    // independent value to check the installed location against.
    QString EntryPath() const {
        return dataHome_.path() + QStringLiteral("/applications/") + QLatin1String(kDesktopEntryFileName);
    }

    QTemporaryDir dataHome_;
    QByteArray savedDataHome_;
};

// Two layers of escaping meet here. Quoting for Exec turns a double quote into \", and the file's
// own string escaping then doubles the backslash, giving \\". A backslash passes through both
// layers and ends up as four. A newline needs just the file's \n, and a percent sign is doubled
// because a single one starts a field code such as %f.
TEST(QuoteExecArgumentTest, QuotesAndEscapesAsWrittenInTheFile) {
    const struct {
        QString path;
        QString written;
    } cases[] = {
        {QStringLiteral("/usr/bin/brantle"), QStringLiteral(R"("/usr/bin/brantle")")},
        {QStringLiteral("/opt/my tools/brantle"), QStringLiteral(R"("/opt/my tools/brantle")")},
        {QStringLiteral(R"(/opt/"q"/brantle)"), QStringLiteral(R"("/opt/\\"q\\"/brantle")")},
        {QStringLiteral("/opt/$HOME/`id`/brantle"), QStringLiteral(R"("/opt/\\$HOME/\\`id\\`/brantle")")},
        {QStringLiteral(R"(/opt/back\slash/brantle)"), QStringLiteral(R"("/opt/back\\\\slash/brantle")")},
        {QStringLiteral("/opt/100%/brantle"), QStringLiteral(R"("/opt/100%%/brantle")")},
        {QStringLiteral("/opt/new\nline/brantle"), QStringLiteral(R"("/opt/new\nline/brantle")")},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.path).toStdString(), c.written.toStdString());
}

// The whole text is compared, so key order and the final newline count too. The %f stands outside
// the quotes because it is a field code for the launcher to replace, not part of the program path.
TEST(DesktopEntryTextTest, StartsTheProgramWithTheChosenFileForExeAndDllTypes) {
    EXPECT_EQ(DesktopEntryText(kVerb, QStringLiteral("/opt/my tools/brantle")).toStdString(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Load into Brantle\n"
              "Exec=\"/opt/my tools/brantle\" %f\n"
              "MimeType=application/x-ms-dos-executable;application/x-msdownload;"
              "application/vnd.microsoft.portable-executable;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
}

TEST_F(DesktopIntegrationTest, EntryForAnOddProgramPathPassesTheValidator) {
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    const QString paths[] = {
        QStringLiteral("/usr/bin/brantle"),
        QStringLiteral("/opt/my tools/brantle"),
        QStringLiteral(R"(/opt/"quoted" $HOME `id` back\slash/brantle)"),
        QStringLiteral("/opt/100% & (more); <x> | 'y' ~ # * ?/brantle"),
        QStringLiteral("/opt/a=b/brantle"),
    };
    const QString entry = dataHome_.filePath(QLatin1String(kDesktopEntryFileName));
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(WriteAll(entry, DesktopEntryText(kVerb, path).toUtf8()));
        const ProcessResult result = RunProgram(validator, {entry});
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        // The validator can print warnings and still exit with 0, so silence is required as well.
        EXPECT_EQ(result.output.toStdString(), "");
    }
}

// A desktop launcher reads the entry back: the program at an awkward path
// receives the chosen file as its one argument.
TEST_F(DesktopIntegrationTest, LauncherStartsTheProgramWithTheChosenFile) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) GTEST_SKIP() << "gio is not installed";
    // The folder name combines spaces, quotes, a dollar sign, backticks and a backslash, so a
    // mistake in either escaping layer would make the launcher look for a different path.
    const QString programFolder = dataHome_.filePath(QStringLiteral(R"(odd "dir" $HOME `id` back\slash)"));
    ASSERT_TRUE(QDir().mkpath(programFolder));
    const QString program = programFolder + QStringLiteral("/fake brantle");
    const QString record = dataHome_.filePath(QStringLiteral("arguments.txt"));
    // The record appears under its name only once complete (written aside,
    // then renamed), so the test never reads it half-written.
    ASSERT_TRUE(WriteAll(program,
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$BRANTLE_LAUNCH_RECORD.part\" &&\n"
                         "mv \"$BRANTLE_LAUNCH_RECORD.part\" \"$BRANTLE_LAUNCH_RECORD\"\n",
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The space matters: if the path were split, the script would record two lines, one ending in
    // "my" and the other reading "target.exe".
    const QString target = dataHome_.filePath(QStringLiteral("my target.exe"));
    ASSERT_TRUE(WriteAll(target, "MZ"));
    InstallDesktopEntry(kVerb, program);

    // Child processes inherit this variable, which is how the script learns where to write. It can
    // be unset once gio has ended, since a started process keeps its own copy.
    qputenv("BRANTLE_LAUNCH_RECORD", QFile::encodeName(record));
    const ProcessResult launch = RunProgram(gio, {QStringLiteral("launch"), EntryPath(), target});
    qunsetenv("BRANTLE_LAUNCH_RECORD");
    ASSERT_TRUE(launch.finished);
    ASSERT_EQ(launch.exitCode, 0) << launch.output.toStdString();

    // gio may return before the started program has done its work, so the record is polled for up
    // to 20 seconds. On a timeout the comparison below fails against an empty string.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(record) && waited.elapsed() < 20000) QThread::msleep(20);
    EXPECT_EQ(ReadAll(record).toStdString(), target.toStdString() + "\n");
}

TEST_F(DesktopIntegrationTest, InstallWritesTheEntryAndRemoveTakesItAway) {
    EXPECT_EQ(DesktopEntryFolder(), dataHome_.path() + QStringLiteral("/applications"));
    const bool refreshes = !QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty();
    const QString cache = dataHome_.path() + QStringLiteral("/applications/mimeinfo.cache");

    InstallDesktopEntry(kVerb, QStringLiteral("/opt/old/brantle"));
    InstallDesktopEntry(kVerb, QStringLiteral("/opt/my tools/brantle"));  // switching on again rewrites
    EXPECT_EQ(ReadAll(EntryPath()), DesktopEntryText(kVerb, QStringLiteral("/opt/my tools/brantle")).toUtf8());
    // Hidden files are listed too, so a leftover temporary file with .desktop in its name would be
    // caught. The filter leaves out mimeinfo.cache.
    EXPECT_EQ(QDir(DesktopEntryFolder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".desktop")),
              QStringList{QLatin1String(kDesktopEntryFileName)});
    if (refreshes) {
        // The cache lists the entries for each type after an equals sign. This entry is the sole
        // handler in the temporary folder, so it comes directly after it.
        EXPECT_THAT(ReadAll(cache).toStdString(),
                    HasSubstr("application/x-ms-dos-executable=brantle-load-into.desktop;"));
    }

    EXPECT_TRUE(RemoveDesktopEntry());
    EXPECT_FALSE(QFile::exists(EntryPath()));
    if (refreshes) {
        EXPECT_THAT(ReadAll(cache).toStdString(), Not(HasSubstr("brantle-load-into.desktop")));
    }
    // Removing an entry that is already gone still counts as success.
    EXPECT_TRUE(RemoveDesktopEntry());
}

TEST_F(DesktopIntegrationTest, FolderThatCannotBeCreatedRaisesNamingTheEntry) {
    // A plain file takes the name the folder needs, so creating the folder fails whatever rights
    // the test runs with.
    ASSERT_TRUE(WriteAll(dataHome_.filePath(QStringLiteral("applications")), "not a folder"));
    try {
        InstallDesktopEntry(kVerb, QStringLiteral("/usr/bin/brantle"));
        ADD_FAILURE() << "no error raised";
    } catch (const PlatformError& error) {
        // Only the start of the message is fixed, which leaves the reason after the colon free to
        // vary between systems.
        EXPECT_THAT(error.what(), StartsWith("Cannot write the desktop entry " + EntryPath().toStdString() + ": "));
    }
}

}  // namespace
