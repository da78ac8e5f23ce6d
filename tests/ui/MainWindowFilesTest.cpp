// The main window's files: the recent files, the keys of the File menu,
// reloading from disk, the title that names the target, the second line of
// a load error, and the window at its smallest with a PE32+ target.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "FileStructureWindow.h"
#include "MainWindowTestWindows.h"
#include "MainWindowTexts.h"

namespace {

constexpr std::size_t kPe = 0x80;  // the builder's e_lfanew
// The PE signature takes 4 bytes and the file header 20, and the entry point lies 16 bytes into
// the optional header: 0x28 in all, so 0x80 + 0x28 = 0xA8 in the file.
constexpr std::size_t kEntryPointAt = kPe + 0x28;
// The numbers of the answers to "Save changes?", as QueueChoice() takes them.
constexpr int kDiscard = 1;
constexpr int kCancel = 2;

// Callers pass different entry points so that the value in the box tells which file, or which
// state of it, is loaded.
Bytes SmallImage(std::uint32_t entryPoint = 0x1010) {
    PeImageBuilder builder;
    builder.Header().EntryPoint = entryPoint;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    return builder.Build();
}

// The paths the recent files menu offers, in order, and whether each is enabled.
struct MenuEntry {
    QString path;
    bool enabled;
    // EXPECT_EQ on vectors of entries needs this; it compares the path and the enabled state
    // together.
    bool operator==(const MenuEntry&) const = default;
};

// The path is read from the action's data and not from its text, so the label can change without
// touching these tests.
std::vector<MenuEntry> RecentEntries(const TForm1& form) {
    std::vector<MenuEntry> entries;
    for (const QAction* action : form.Recentfiles1->actions())
        entries.push_back({action->data().toString(), action->isEnabled()});
    return entries;
}

// Gives nullptr for a path the menu does not list. The action belongs to the menu, so use the
// pointer before the list changes.
QAction* RecentEntry(const TForm1& form, const std::string& path) {
    for (QAction* action : form.Recentfiles1->actions()) {
        if (action->data().toString().toStdString() == path) return action;
    }
    return nullptr;
}

// GoogleTest finds this through the argument's namespace and uses it to print entries in failure
// messages, so it has to stay in the same namespace as MenuEntry.
void PrintTo(const MenuEntry& entry, std::ostream* out) {
    *out << entry.path.toStdString() << (entry.enabled ? "" : " (disabled)");
}

// Opens files in the order a case gives and compares the menu with the expected list, first in the
// same window and then in a second one. For example 0, 1, 2, 0 gives 0, 2, 1: the repeated file
// moves up and is not listed twice.
TEST(MainWindowRecentFiles, KeepsTheLastTenOpenedNewestFirstAndEachOnce) {
    struct Case {
        const char* name;
        std::vector<int> opened;  // files by number; -1 a missing file, which fails to load
        std::vector<int> listed;  // newest first
    };
    const Case cases[] = {
        {"nothing opened yet", {}, {}},
        {"three files", {0, 1, 2}, {2, 1, 0}},
        {"one opened again moves to the top", {0, 1, 2, 0}, {0, 2, 1}},
        {"the same file twice is one entry", {3, 3}, {3}},
        {"a file that did not load is not remembered", {0, -1}, {0}},
        {"twelve files keep the last ten", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
    };
    TempDir files;
    std::vector<std::string> paths;
    // Twelve files, two more than the menu keeps, so the last case pushes out numbers 0 and 1. The
    // cases share them, as nothing here writes to them.
    for (int i = 0; i < 12; ++i) paths.push_back(files.WriteFile("t" + std::to_string(i) + ".exe", SmallImage()));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        for (const int file : testCase.opened) {
            // -1 stands for a name under which no file was written, so that load fails and must
            // leave the list as it was.
            const std::string path = file < 0 ? files.FilePath("missing.exe") : paths[static_cast<std::size_t>(file)];
            rig.form1->LoadChosenFile(QString::fromStdString(path));
        }
        // The failed load puts up an error message; it is dropped because this test is only about
        // the list.
        rig.prompts.ClearShown();
        std::vector<MenuEntry> expected;
        for (const int file : testCase.listed)
            expected.push_back({QString::fromStdString(paths[static_cast<std::size_t>(file)]), true});
        EXPECT_EQ(RecentEntries(*rig.form1), expected);
        // With nothing to offer, the submenu itself is disabled.
        EXPECT_EQ(rig.form1->Recentfiles1->isEnabled(), !expected.empty());

        // A window started afterwards offers the same list.
        MainWindowRig next;
        // The first window is still open at this point, so the list must already be in the
        // settings file and cannot wait for the window to close.
        next.UseSettingsFile(rig.settingsPath);
        EXPECT_EQ(RecentEntries(*next.form1), expected);
    }
}

// Removes a file that is in the list and expects it to keep its place but be disabled, both when
// the menu opens and in a window started later.
TEST(MainWindowRecentFiles, AFileThatIsGoneIsOfferedDisabled) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string kept = rig.Load(SmallImage(), "kept.exe");
    rig.targets.push_back(WriteTempFile(SmallImage(), "gone.exe"));
    const std::string gone = rig.targets.back().Path;
    rig.form1->LoadChosenFile(QString::fromStdString(gone));
    // Loading the kept file again puts it at the top and makes it the target, so the file removed
    // next is not the one that is loaded.
    rig.form1->LoadChosenFile(QString::fromStdString(kept));
    std::filesystem::remove(gone);

    const std::vector<MenuEntry> expected{{QString::fromStdString(kept), true}, {QString::fromStdString(gone), false}};
    // As the menu opens, in this window ...
    emit rig.form1->Recentfiles1->aboutToShow();
    // The list was filled while both files existed, so the disabled entry shows that the files are
    // looked up again as the menu opens.
    EXPECT_EQ(RecentEntries(*rig.form1), expected);
    // ... and in the next one.
    MainWindowRig next;
    next.UseSettingsFile(rig.settingsPath);
    EXPECT_EQ(RecentEntries(*next.form1), expected);
}

// Loads two files, chooses the older from the menu and checks which one is the target afterwards.
// With an edit pending the question comes first, and Cancel must leave the target, the edit and
// the order of the list alone.
TEST(MainWindowRecentFiles, ChoosingOneOpensItAsOpenDoes) {
    struct Case {
        const char* name;
        bool edit;                 // an Entry Point typed in its box first
        std::optional<int> given;  // the answer to "Save changes?"; none when nothing should be asked
        bool opens;
    };
    const Case cases[] = {
        {"no edits", false, std::nullopt, true},
        {"edits discarded", true, kDiscard, true},
        {"edits kept by Cancel", true, kCancel, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        const std::string first = rig.Load(SmallImage(0x1111), "first.exe");
        // Loaded last, so it heads the list and is the target when the first file is chosen.
        const std::string second = rig.Load(SmallImage(0x2222), "second.exe");
        TForm1& form = *rig.form1;
        if (testCase.edit) {
            form.Edit5->setText(QStringLiteral("1234"));
            form.Edit5OnExit();
        }
        // Queued before the command runs, since the question comes up inside trigger().
        if (testCase.given) rig.prompts.QueueChoice(*testCase.given);

        QAction* entry = RecentEntry(form, first);
        ASSERT_NE(entry, nullptr);
        entry->trigger();

        // A case without a given answer must raise no question, and the others exactly one.
        EXPECT_EQ(rig.prompts.Choices().size(), testCase.given ? 1u : 0u);
        EXPECT_TRUE(rig.prompts.Messages().empty());
        EXPECT_EQ(form.Edit1->text().toStdString(), testCase.opens ? first : second);
        // When the file opens, its own 0x1111 replaces the typed value; after Cancel the typed
        // 1234 stays, shown as 00001234.
        EXPECT_EQ(form.Edit5->text().toStdString(),
                  testCase.opens ? "00001111" : (testCase.edit ? "00001234" : "00002222"));
        // A file moves to the top only if it was really opened, so a cancelled choice changes
        // nothing here.
        EXPECT_EQ(RecentEntries(form).front().path.toStdString(), testCase.opens ? first : second);
    }
}

// Follows both titles through no target, two loads and a failed load. The structure window is
// opened once, after the first load, and must follow the later ones by itself.
TEST(MainWindowTitle, NamesTheLoadedTargetInBothWindows) {
    const std::string caption = "----====::: Brantle v1.1 :::====----";
    MainWindowRig rig;
    rig.ShowActive();
    TForm1& form = *rig.form1;
    // Without a target the caption stands behind 41 spaces; with one, the file's name and a dash
    // take their place.
    EXPECT_EQ(form.windowTitle().toStdString(), std::string(41, ' ') + caption);

    rig.Load(SmallImage(), "7za.exe");
    EXPECT_EQ(form.windowTitle().toStdString(), "7za.exe \u2014 " + caption);
    form.Filestructure1->trigger();
    ASSERT_NE(form.StructureWindow, nullptr);
    EXPECT_EQ(form.StructureWindow->windowTitle().toStdString(), "File structure \u2014 7za.exe");

    rig.Load(SmallImage(), "other.dll");
    EXPECT_EQ(form.windowTitle().toStdString(), "other.dll \u2014 " + caption);
    EXPECT_EQ(form.StructureWindow->windowTitle().toStdString(), "File structure \u2014 other.dll");

    // A load that fails leaves no target to name.
    TempDir dir;
    form.LoadChosenFile(QString::fromStdString(dir.FilePath("missing.exe")));
    // The failed load has dropped the earlier target too, so its name must not linger in either
    // title.
    EXPECT_EQ(form.windowTitle().toStdString(), std::string(41, ' ') + caption);
    EXPECT_EQ(form.StructureWindow->windowTitle().toStdString(), "File structure");
}

// Presses the real key on the form and counts how often the command's action fires, rather than
// calling the action.
TEST(MainWindowKeys, EachKeyRunsItsFileCommand) {
    struct Case {
        const char* name;
        // A pointer to member lets the table name an action before a form exists; form.*action
        // picks it out of the current case's form.
        QAction* TForm1::*action;
        QKeyCombination key;
    };
    const Case cases[] = {
        {"Ctrl+O opens", &TForm1::Open1, Qt::CTRL | Qt::Key_O},
        {"Ctrl+S saves", &TForm1::Savechanges1, Qt::CTRL | Qt::Key_S},
        {"F5 reloads", &TForm1::Reload1, QKeyCombination(Qt::Key_F5)},
        {"Ctrl+Q exits", &TForm1::Exit1, Qt::CTRL | Qt::Key_Q},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.ShowActive();
        rig.Load(SmallImage());
        TForm1& form = *rig.form1;
        // An edit, so that there is something to save; its question answered
        // where a command asks it.
        TypeAndLeave(form.Edit5, QStringLiteral("1234"));
        // Open, Reload and Exit ask something while an edit is pending, so each gets an answer
        // that backs out. Save has no answer queued and simply writes the file.
        if (testCase.action == &TForm1::Open1) rig.prompts.QueueCancel();
        if (testCase.action == &TForm1::Reload1) rig.prompts.QueueYesNo(false);
        // Exit ends the loop the program runs; the test runs none.
        if (testCase.action == &TForm1::Exit1) rig.prompts.QueueChoice(kCancel);
        // Attached before the key press, since a spy records only the signals sent after it was
        // made.
        QSignalSpy triggered(form.*testCase.action, &QAction::triggered);

        QTest::keyClick(&form, testCase.key.key(), testCase.key.keyboardModifiers());

        // Qt does not trigger an action whose shortcut is ambiguous, so a count of 1 also shows
        // that no other active command claims the key.
        EXPECT_EQ(triggered.count(), 1);
    }
}

TEST(MainWindowKeys, CtrlSSavesTheTextStillInTheFocusedBox) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(SmallImage());
    const Bytes before = ReadWholeFile(path);
    TypeInto(rig.form1->Edit5, QStringLiteral("1234"));
    // The typed text is not a value yet and saving is off. Qt does not fire the shortcut of a
    // disabled action, so the save below depends on the box's text being taken during the key
    // press.
    ASSERT_FALSE(rig.form1->Savechanges1->isEnabled());

    QTest::keyClick(rig.form1->Edit5, Qt::Key_S, Qt::ControlModifier);

    Bytes expected = before;
    // Only the four bytes of the entry point may differ. The whole file is compared, so a save
    // that touched anything else would fail.
    Put32(expected, kEntryPointAt, 0x1234);
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_FALSE(rig.form1->HasPendingEdits());
}

// Changes the entry point on disk to 0x2222 behind the program's back, presses F5 and sees which
// value the box shows. A reload must bring the disk's value, while a refusal must keep the edit.
TEST(MainWindowReload, F5ReadsTheFileAgainAndAsksFirstWhenEditsArePending) {
    // Left is a value taken when the focus moved on; StillTyped is text in a box that has the
    // focus. Both count as edits that can be lost, so both must raise the question.
    enum class Edit { None, Left, StillTyped };
    struct Case {
        const char* name;
        Edit edit;
        std::optional<bool> answer;  // to the question; none when nothing should be asked
        bool reloads;
    };
    const Case cases[] = {
        {"no edits: no question", Edit::None, std::nullopt, true},
        {"edits, Yes", Edit::Left, true, true},
        {"edits, No keeps them", Edit::Left, false, false},
        {"text still in its box, No keeps it", Edit::StillTyped, false, false},
        {"text still in its box, Yes", Edit::StillTyped, true, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.ShowActive();
        const std::string path = rig.Load(SmallImage(0x1111));
        TForm1& form = *rig.form1;
        if (testCase.edit == Edit::Left) TypeAndLeave(form.Edit5, QStringLiteral("1234"));
        if (testCase.edit == Edit::StillTyped) TypeInto(form.Edit5, QStringLiteral("1234"));
        // Another program changes the file meanwhile, in place.
        Bytes changed = ReadWholeFile(path);
        Put32(changed, kEntryPointAt, 0x2222);
        {
            // Opened for reading and writing, the stream neither truncates nor replaces the file.
            // The block closes it, so the bytes are on disk before the key is pressed.
            std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
        }
        if (testCase.answer) rig.prompts.QueueYesNo(*testCase.answer);

        QTest::keyClick(&form, Qt::Key_F5);

        const auto asked = rig.prompts.Questions();
        ASSERT_EQ(asked.size(), testCase.answer ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].title.toStdString(), kProgramTitle);
            EXPECT_EQ(asked[0].text.toStdString(), "Reload " + path + " from disk?\rThe changes not saved are lost.");
        }
        EXPECT_TRUE(form.FileLoaded);
        EXPECT_EQ(form.Edit1->text().toStdString(), path);
        // In the StillTyped case answered with No the box shows 00001234 and not 1234, so asking
        // the question also takes the text as a value.
        EXPECT_EQ(form.Edit5->text().toStdString(), testCase.reloads ? "00002222" : "00001234");
        EXPECT_EQ(form.HasPendingEdits(), !testCase.reloads);
        // The file must stay as the other program left it, whatever the answer was.
        EXPECT_EQ(ReadWholeFile(path), changed) << "a reload writes nothing";
    }
}

// Reload is off before the first load and off again after a failed one, because a failed load
// leaves no target to read again.
TEST(MainWindowReload, IsOfferedOnlyWithATarget) {
    MainWindowRig rig;
    rig.StartUp();
    EXPECT_FALSE(rig.form1->Reload1->isEnabled());
    rig.Load(SmallImage());
    EXPECT_TRUE(rig.form1->Reload1->isEnabled());
    TempDir dir;
    rig.form1->LoadChosenFile(QString::fromStdString(dir.FilePath("missing.exe")));
    EXPECT_FALSE(rig.form1->Reload1->isEnabled());
}

// Makes one unsuitable file per case, loads it and compares the whole message: a first line by
// kind of failure, then the path and the exact reason.
TEST(MainWindowLoadErrors, TheSecondLineNamesTheFileAndWhy) {
    struct Case {
        const char* name;
        // A function, so that the file is made in the folder of the running case; the path is
        // known only then.
        std::function<std::string(TempDir&)> makeFile;
        std::string firstLine;  // PATH stands for the file
        std::string reason;
    };
    const std::string cannotOpen = "Cannot open the specified file !!";
    const std::string notPe = "The specified file isn'nt a valid PE format !!";
    const Case cases[] = {
        {"a folder", [](TempDir& dir) { return dir.Path(); }, "PATH is not a regular file.", "is a directory"},
        {"a pipe",
         [](TempDir& dir) {
             const std::string path = dir.FilePath("pipe.exe");
             // Opening a pipe for reading normally waits for a writer, and there is none here, so
             // a loader that did not look at the file's type first could hang the test.
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         "PATH is not a regular file.", "is not a regular file"},
        {"no such file", [](TempDir& dir) { return dir.FilePath("missing.exe"); }, cannotOpen,
         "No such file or directory"},
        {"an empty file", [](TempDir& dir) { return dir.WriteFile("empty.exe", Bytes{}); }, notPe, "the file is empty"},
        {"a text file",
         [](TempDir& dir) {
             return dir.WriteFile("notes.exe", Bytes{'h', 'e', 'l', 'l', 'o'});
         },
         notPe, "no MZ signature"},
        {"a DOS header naming no PE signature",
         [](TempDir& dir) {
             Bytes image = SmallImage();
             // The DOS header stays intact and still points to 0x80, but the bytes found there no
             // longer spell PE.
             PutString(image, kPe, "NE");
             return dir.WriteFile("dos.exe", image);
         },
         notPe, "no PE signature at 0x80"},
        {"a DOS header naming a place past the end",
         [](TempDir& dir) {
             // 0x40 bytes are exactly one DOS header. Its last four, at 0x3C, hold the offset of
             // the PE signature, here 0x12345, far past the end, which must be reported and not
             // read.
             Bytes image(0x40, 0);
             PutString(image, 0, "MZ");
             Put32(image, 0x3C, 0x12345);
             return dir.WriteFile("short.exe", image);
         },
         notPe, "no PE signature at 0x12345"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        TempDir dir;
        const std::string path = testCase.makeFile(dir);
        rig.form1->LoadChosenFile(QString::fromStdString(path));

        std::string firstLine = testCase.firstLine;
        // Replaces the four letters of PATH with the real path. First lines that do not begin with
        // it stay as they are.
        if (firstLine.starts_with("PATH")) firstLine.replace(0, 4, path);
        ASSERT_EQ(rig.prompts.Messages().size(), 1u);
        EXPECT_EQ(rig.prompts.Messages()[0].title.toStdString(), "Error !!");
        // The two lines are joined by a carriage return, so an empty file gives the format
        // message, "\r", the path and ": the file is empty".
        EXPECT_EQ(rig.prompts.Messages()[0].text.toStdString(), firstLine + "\r" + path + ": " + testCase.reason);
        EXPECT_EQ(rig.prompts.Messages()[0].icon, MessageIcon::Error);
        EXPECT_FALSE(rig.form1->FileLoaded);
    }
}

// Whether every column of list can be brought into view: the list lies
// inside the window, and its scroll bar reaches past the last column.
void ExpectEveryColumnReachable(const TForm1& form, const QTreeWidget& list) {
    // Maps the list's corner into the form's coordinates, as the list may sit inside other widgets
    // and its own position would be relative to those.
    const QRect inWindow(list.mapTo(&form, QPoint(0, 0)), list.size());
    EXPECT_TRUE(form.rect().contains(inWindow)) << "the list is cut by the window's edge";
    // The width of the columns that does not fit: 500 pixels of columns in a viewport of 420 leave
    // 80 hidden, and the scroll bar must then reach at least 80. With nothing hidden no bar is
    // needed.
    const int hidden = list.header()->length() - list.viewport()->width();
    if (hidden <= 0) return;
    EXPECT_NE(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(list.horizontalScrollBar()->isVisible());
    EXPECT_GE(list.horizontalScrollBar()->maximum(), hidden);
}

// Shrinks the window first and loads afterwards, so the longer values of a 64-bit target arrive
// when there is the least room.
TEST(MainWindowSize, AtItsSmallestAPe32PlusTargetKeepsEverySectionColumnReachable) {
    struct Case {
        const char* name;
        std::function<Bytes()> image;
    };
    const Case cases[] = {
        {"PE32", [] { return SmallImage(); }},
        {"PE32+ (16-digit Image Base)", [] { return ReadWholeFile(RealFixturePath("hello64.exe")); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.ShowActive();
        TForm1& form = *rig.form1;
        form.resize(form.minimumSize());
        rig.Load(testCase.image(), "target.exe");
        // Layouts and scroll bar ranges are updated through events, so these are run before sizes
        // are read.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        // Loading must not push the window wider to make room for the 16 digits.
        EXPECT_EQ(form.size(), form.minimumSize());
        // Without a section row the column check would say little about a loaded target.
        ASSERT_GT(form.ListView1->topLevelItemCount(), 0);
        ExpectEveryColumnReachable(form, *form.ListView1);
        // The whole Image Base shows in its box.
        EXPECT_GE(form.Edit6->contentsRect().width(),
                  QFontMetrics(form.Edit6->font()).horizontalAdvance(form.Edit6->text()));
    }
}

// Measures the lists at the smallest size, adds 300 by 200 pixels and measures again. The lists
// must grow while a header box keeps its size.
TEST(MainWindowSize, GrowsAndTheListsTakeTheRoom) {
    MainWindowRig rig;
    rig.ShowActive();
    TForm1& form = *rig.form1;
    EXPECT_LT(form.minimumSize().width(), form.maximumSize().width());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    form.resize(form.minimumSize());
    // A resize reaches the child widgets through the layout, so events run before the sizes are
    // taken, here and after the second resize.
    QCoreApplication::processEvents();
    const QSize sections = form.ListView1->size();
    const QSize dlls = form.ListView2->size();
    const QSize functions = form.ListView3->size();
    const QSize box = form.Edit5->size();

    form.resize(form.minimumSize() + QSize(300, 200));
    QCoreApplication::processEvents();

    EXPECT_GT(form.ListView1->width(), sections.width());
    EXPECT_GT(form.ListView1->height(), sections.height());
    // The function list is checked for width and the DLL list for height, so the test leaves open
    // how the two share the rest.
    EXPECT_GT(form.ListView3->width(), functions.width());
    EXPECT_GT(form.ListView2->height(), dlls.height());
    EXPECT_EQ(form.Edit5->size(), box) << "the header boxes keep their size";
}

// Cancels the dialog, as only the filter it was asked with matters here.
TEST(MainWindowOpenDialog, OffersPeFilesThenAllFiles) {
    MainWindowRig rig;
    rig.StartUp();
    rig.prompts.QueueCancel();
    rig.form1->Open1->trigger();
    ASSERT_EQ(rig.prompts.FileDialogs().size(), 1u);
    // The prompt records the filter in the form with pipes. It is converted to Qt's form, where
    // ";;" separates the entries, and split there so that their order is checked too.
    EXPECT_EQ(QtFilterFromPipes(rig.prompts.FileDialogs()[0].filter).split(QStringLiteral(";;")),
              (QStringList{QStringLiteral("PE files (*.exe *.dll *.sys *.ocx *.cpl *.scr *.drv *.efi *.mui *.ax)"),
                           QStringLiteral("All files (*)")}));
}

}  // namespace
