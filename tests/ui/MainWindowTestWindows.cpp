/*
 * Builds the six windows over scripted prompts and temporary files, and drives them as a user
 * would. A test constructs the rig, may replace the registry store, then runs the start-up and
 * loads images. The rig owns each image it loads, so the files last as long as the windows. The
 * remaining helpers read list rows, check the state after a load and make a file unwritable for a
 * while.
 */
#include "MainWindowTestWindows.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

namespace {
// Serves as both user and group id.
constexpr uid_t kNobody = 65534;
}  // namespace

QString CommandLineWith(std::string_view argument) {
    // The blank stays even when the argument is empty, which differs from a command line that ends
    // at the closing quote.
    return QStringLiteral("\"%1\" ").arg(QString::fromLatin1(kTestProgramPath)) +
           QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size()));
}

MainWindowRig::MainWindowRig(QString commandLine)
    : registry(QString::fromStdString(scratch.FilePath("registry.json"))),
      form1(std::make_unique<TForm1>(prompts, registry, std::move(commandLine))),
      form2(std::make_unique<TForm2>(*form1)),
      form3(std::make_unique<TForm3>(*form1)),
      form4(std::make_unique<TForm4>(*form1)),
      form5(std::make_unique<TForm5>(*form1)),
      form6(std::make_unique<TForm6>(*form5)) {
    form1->SetDialogs(form2.get(), form3.get(), form4.get(), form5.get(), form6.get());
    form5->SetFlagsDialog(form6.get());
    // The recent files of this window alone.
    UseSettingsFile(scratch.FilePath("settings.ini"));
}

void MainWindowRig::UseSettingsFile(const std::string& path) {
    settingsPath = path;
    form1->UseSettings(std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat));
}

void MainWindowRig::StartUp() {
    form1->show();
    // Start-up is queued behind the first show.
    QCoreApplication::processEvents();
}

void MainWindowRig::ShowActive() {
    StartUp();
    form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get())) << "the main window never became active";
}

std::string MainWindowRig::Load(const Bytes& image, std::string_view name) {
    targets.push_back(WriteTempFile(image, name));
    const std::string path = targets.back().Path;
    form1->LoadChosenFile(QString::fromStdString(path));
    // Not fatal, as gtest's ASSERT macros need a function that returns void; the test goes on
    // after a failed load.
    EXPECT_TRUE(form1->FileLoaded) << "the test image did not load";
    return path;
}

// Call it before StartUp(), which reads the store.
void MainWindowRig::WriteRegistryFile(std::string_view json) const {
    std::ofstream file(registry.FilePath().toStdString(), std::ios::binary | std::ios::trunc);
    file << json;
    ASSERT_TRUE(file.good()) << "cannot write the registry store for the test";
}

QStringList FirstColumnTexts(const QTreeWidget& list) {
    QStringList texts;
    for (int row = 0; row < list.topLevelItemCount(); ++row) texts << list.topLevelItem(row)->text(0);
    return texts;
}

QStringList CellTexts(const QTreeWidgetItem& row) {
    QStringList texts;
    for (int column = 0; column < row.columnCount(); ++column) texts << row.text(column);
    return texts;
}

QStringList SectionTableCells(const QTreeWidgetItem& row) { return CellTexts(row).mid(0, 6); }

WriteProtection::WriteProtection(const std::string& path) : path_(path) {
    ::chmod(path.c_str(), 0444);
    // "nobody" must still reach the file to read it.
    ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
    // Both modes are set by now, while this thread still may. Giving up root's file-system
    // identity also gives up its right to ignore modes. The two calls return the previous id and
    // no error, hence the probe below.
    if (::geteuid() == 0) {
        previousGid_ = ::setfsgid(kNobody);
        previousUid_ = ::setfsuid(kNobody);
        switchedIdentity_ = true;
    }
    const int probe = ::open(path.c_str(), O_RDWR);
    effective_ = probe < 0;
    if (probe >= 0) ::close(probe);
}

WriteProtection::~WriteProtection() {
    // The identity comes back first, because "nobody" does not own the file and could not change
    // its mode.
    if (switchedIdentity_) {
        ::setfsuid(static_cast<uid_t>(previousUid_));
        ::setfsgid(static_cast<gid_t>(previousGid_));
    }
    ::chmod(path_.c_str(), 0644);
}

void ExpectFreshlyLoaded(const TForm1& form) {
    EXPECT_TRUE(form.FileLoaded);
    EXPECT_FALSE(form.Savechanges1->isEnabled());
    // Entries count from 1 here.
    for (int index = 1; index <= 14; ++index)
        EXPECT_EQ(TForm1::BoxColour(form.HeaderBox(index)), kLoadedValueRgb) << "box of entry " << index;
}
