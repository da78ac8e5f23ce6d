#pragma once
// The six windows as the program creates them, over scripted prompts and a
// registry store in a temporary file, for tests of the main window.
//
//     MainWindowRig rig;                      // command line: program path only
//     rig.StartUp();                          // first show: start-up has run
//     std::string path = rig.Load(image);     // image written and opened as a target
//     EXPECT_TRUE(rig.form1->FileLoaded);

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "FakePrompts.h"
#include "PeBuilder.h"
#include "RegistryStore.h"
#include "TypingHelpers.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"

class QTreeWidget;
class QTreeWidgetItem;

inline constexpr const char* kTestProgramPath = "/opt/brantle/brantle";

// The command line of the program started with argument (as Windows would
// pass it: the quoted program path, a blank, the argument as typed).
QString CommandLineWith(std::string_view argument);

struct MainWindowRig {
    explicit MainWindowRig(QString commandLine = QStringLiteral("\"/opt/brantle/brantle\""));

    // Shows the main window and lets its start-up run.
    void StartUp();
    // Shows the main window, makes it active and waits until it is, so that
    // focus moves deliver their events.
    void ShowActive();
    // Writes image to a fresh temporary file and opens it with OpenTarget.
    std::string Load(const Bytes& image, std::string_view name = "target.exe");
    // Replaces the registry store's file with json.
    void WriteRegistryFile(std::string_view json) const;
    // Keeps the window's recent files in the settings file at path (each rig
    // starts with one of its own in scratch).
    void UseSettingsFile(const std::string& path);
    std::string settingsPath;

    FakePrompts prompts;
    TempDir scratch;
    RegistryStore registry;
    std::vector<TempFile> targets;
    // Created in the program's order, so destroyed in the reverse: the dialogs
    // go before the window they refer to, the target files after the window.
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm6> form6;
};

// Column 0 of every row of list.
QStringList FirstColumnTexts(const QTreeWidget& list);
// Every cell of row.
QStringList CellTexts(const QTreeWidgetItem& row);
// The cells of a section list row from Name to Flags; the MD5 and Entropy
// cells after them fill when the worker is done.
QStringList SectionTableCells(const QTreeWidgetItem& row);

// The window as a load leaves it: every box red, nothing to save.
void ExpectFreshlyLoaded(const TForm1& form);

// The file can no longer be opened for writing, for as long as this object
// lives: mode 0444 and, for root (whom modes do not stop), this thread's
// file-system identity switched to "nobody". Effective() tells whether it
// worked; a test skips when it did not.
class WriteProtection {
public:
    explicit WriteProtection(const std::string& path);
    ~WriteProtection();
    WriteProtection(const WriteProtection&) = delete;
    WriteProtection& operator=(const WriteProtection&) = delete;
    bool Effective() const { return effective_; }

private:
    std::string path_;
    bool switchedIdentity_ = false;
    int previousUid_ = 0;
    int previousGid_ = 0;
    bool effective_ = false;
};
