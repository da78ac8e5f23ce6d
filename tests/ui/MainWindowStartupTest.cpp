// Start-up: the caption, the "Shell" value of the registry store and the
// target named on the command line.

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <optional>

#include "MainWindowTestWindows.h"

namespace {

// The smallest target these tests need: one section, enough for a load to succeed. What is in it
// is not checked.
Bytes SmallImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    return builder.Build();
}

// The argument is spliced in right after "type":, so it has to bring the type, a comma and the
// data member. For example, "dword", "data": 1 gives {"type": "dword", "data": 1}. That lets a
// case choose a wrong type as well as a wrong number.
std::string StoreWithShell(const std::string& data) {
    return R"({"HKEY_LOCAL_MACHINE": {"keys": {"SOFTWARE": {"keys": {"Brantle": {"values": {"Shell": )"
           R"({"type": )" +
           data + "}}}}}}}}";
}

// The store is written before start-up; the two flags are what must hold after it.
struct RegistryCase {
    const char* name;
    std::optional<std::string> store;  // the store file before start-up; none: no file
    bool checked;                      // "&Shell Integration" afterwards
    bool registryError;                // an error box, and the target is not opened
};

// A missing key is an ordinary first start, but a key that lacks the value is an error. The type
// counts as well: the string "1" is refused although it reads like the number that sets the mark.
// A number other than 0 and 1 is accepted and leaves the mark off.
const RegistryCase kRegistryCases[] = {
    {"first start, no store", std::nullopt, false, false},
    {"Shell 0", StoreWithShell(R"("dword", "data": 0)"), false, false},
    {"Shell 1", StoreWithShell(R"("dword", "data": 1)"), true, false},
    {"Shell 2 leaves the mark", StoreWithShell(R"("dword", "data": 2)"), false, false},
    {"Shell holds a string", StoreWithShell(R"("string", "data": "1")"), false, true},
    {"key without Shell", R"({"HKEY_LOCAL_MACHINE": {"keys": {"SOFTWARE": {"keys": {"Brantle": {}}}}}})", false, true},
};

TEST(MainWindowStartup, ReadsShellValueBeforeOpeningTheCommandLineTarget) {
    for (const RegistryCase& registryCase : kRegistryCases) {
        SCOPED_TRACE(registryCase.name);
        // Declared before the rig, so it is destroyed after it and the file outlives the window
        // that has it open.
        TempFile target = WriteTempFile(SmallImage());
        MainWindowRig rig(CommandLineWith(target.Path));
        // This has to come between the constructor, which settles the store's path, and the
        // start-up, which reads it. Without a store the file stays absent.
        if (registryCase.store) rig.WriteRegistryFile(*registryCase.store);

        rig.StartUp();

        EXPECT_EQ(rig.form1->ShellIntegration1->isChecked(), registryCase.checked);
        if (registryCase.registryError) {
            // The command line names a good target in every case. That it stays closed here shows
            // that the value is read first and that a failure ends the start-up before the
            // target's turn.
            ASSERT_EQ(rig.prompts.Messages().size(), 1u);
            EXPECT_EQ(rig.prompts.Messages()[0].icon, MessageIcon::Error);
            EXPECT_TRUE(rig.prompts.Messages()[0].text.contains(QStringLiteral("Shell")))
                << rig.prompts.Messages()[0].text.toStdString();
            EXPECT_FALSE(rig.form1->FileLoaded);
            EXPECT_TRUE(rig.form1->Edit1->text().isEmpty());
            EXPECT_TRUE(rig.form1->Button1->isEnabled()) << "the window stays usable without a target";
        } else {
            EXPECT_TRUE(rig.prompts.Messages().empty());
            EXPECT_TRUE(rig.form1->FileLoaded);
            EXPECT_EQ(rig.form1->Edit1->text().toStdString(), target.Path);
        }
    }
}

// The value must be written along with the key: a key left without it would be reported as an
// error at the next start.
TEST(MainWindowStartup, FirstStartCreatesTheKeyWithShellZero) {
    MainWindowRig rig;
    rig.StartUp();
    ASSERT_TRUE(rig.registry.KeyExists(RegistryRoot::LocalMachine, QStringLiteral("\\SOFTWARE\\Brantle")));
    EXPECT_EQ(rig.registry.ReadInteger(RegistryRoot::LocalMachine, QStringLiteral("\\SOFTWARE\\Brantle"),
                                       QStringLiteral("Shell")),
              0);
}

TEST(MainWindowStartup, SetsTheCaptionAndTheProgramTitle) {
    MainWindowRig rig;
    rig.StartUp();
    // The 41 leading blanks are part of the caption, and the comparison is exact.
    EXPECT_EQ(rig.form1->windowTitle().toStdString(), std::string(41, ' ') + "----====::: Brantle v1.1 :::====----");
    EXPECT_EQ(rig.form1->windowIconText().toStdString(), "Brantle v1.1");
}

// Everything after the program path and one blank is taken as a single path. It is neither split
// at blanks, so "my target.exe" stays whole, nor stripped of quotes, so a quoted path names a file
// that does not exist. An empty rest means no target and no message.
TEST(MainWindowStartup, TakesTheTargetFromTheCommandLine) {
    TempFile plain = WriteTempFile(SmallImage());
    TempFile withBlank = WriteTempFile(SmallImage(), "my target.exe");
    struct Case {
        const char* name;
        QString commandLine;
        std::string opened;                // Edit1 afterwards
        std::optional<std::string> error;  // the one message shown
    };
    const Case cases[] = {
        {"unquoted path", CommandLineWith(plain.Path), plain.Path, std::nullopt},
        {"path with a blank", CommandLineWith(withBlank.Path), withBlank.Path, std::nullopt},
        {"program path and a blank only", CommandLineWith(""), "", std::nullopt},
        {"program path only", QStringLiteral("\"/opt/brantle/brantle\""), "", std::nullopt},
        {"quoted path keeps its quotes", CommandLineWith("\"" + plain.Path + "\""), "",
         "Cannot open the specified file !!\r\"" + plain.Path + "\": No such file or directory"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig(testCase.commandLine);
        rig.StartUp();
        EXPECT_EQ(rig.form1->Edit1->text().toStdString(), testCase.opened);
        // A target is loaded exactly when a path is expected in the box, so the failing case must
        // leave both empty.
        EXPECT_EQ(rig.form1->FileLoaded, !testCase.opened.empty());
        if (testCase.error) {
            ASSERT_EQ(rig.prompts.Messages().size(), 1u);
            EXPECT_EQ(rig.prompts.Messages()[0].title.toStdString(), "Error !!");
            EXPECT_EQ(rig.prompts.Messages()[0].text.toStdString(), *testCase.error);
            EXPECT_EQ(rig.prompts.Messages()[0].icon, MessageIcon::Error);
        } else {
            EXPECT_TRUE(rig.prompts.Messages().empty());
        }
    }
}

TEST(MainWindowStartup, RunsOnlyOnTheFirstShow) {
    // A path that cannot be opened makes each run of the start-up countable, as every run would
    // add one message. Two messages would mean that the second show ran it again.
    MainWindowRig rig(CommandLineWith("\"/no/such/file.exe\""));
    rig.StartUp();
    rig.form1->hide();
    rig.StartUp();
    EXPECT_EQ(rig.prompts.Messages().size(), 1u);
}

TEST(MainWindowStartup, ClosingTheWindowReleasesTheTarget) {
    TempFile target = WriteTempFile(SmallImage());
    MainWindowRig rig(CommandLineWith(target.Path));
    rig.StartUp();
    // Without this the checks after the close would also pass for a target that was never opened.
    ASSERT_TRUE(rig.form1->TargetFile.IsOpen());
    rig.form1->close();
    EXPECT_FALSE(rig.form1->TargetFile.IsOpen());
    EXPECT_FALSE(rig.form1->FileLoaded);
}

TEST(MainWindowStartup, ExitAndTheCloseBoxEndTheEventLoopThoughTheHistoryWindowRefusesToClose) {
    struct Case {
        const char* name;
        std::function<void(MainWindowRig&)> end;
    };
    const Case cases[] = {
        {"E&xit while the history window is shown", [](MainWindowRig& rig) { rig.form1->Exit1->trigger(); }},
        // The main window's close box waits for the dialog over it.
        {"closing the main window after the history window",
         [](MainWindowRig& rig) {
             rig.form3->close();
             rig.form1->close();
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        // The history window refuses to close (its close box only hides it);
        // it must not keep the program running.
        rig.form1->History1Click();

        // Queued, because quitting has no effect until exec() is running. The references it
        // captures stay valid, since exec() returns within this pass of the loop.
        QTimer::singleShot(0, rig.form1.get(), [&] { testCase.end(rig); });
        // A watchdog: if the loop is still running after 3 seconds it ends with 1 instead of 0, so
        // the test fails rather than hangs. Being local, it is gone before the next case starts
        // its own loop.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(3000);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the event loop did not end";
    }
}

}  // namespace
