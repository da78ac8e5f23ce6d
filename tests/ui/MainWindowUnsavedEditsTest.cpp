// Edits not yet saved are never dropped silently: closing the window, Exit,
// Browse and a dropped file first ask whether to save them, and each answer
// does what it says to the file on disk.

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <optional>

#include "MainWindowTestWindows.h"
#include "MainWindowTexts.h"

namespace {

constexpr std::size_t kPe = 0x80;  // the builder's e_lfanew
// The entry point lies 0x28 bytes past the PE signature, here at 0x80 + 0x28 = 0xA8, and takes
// four bytes.
constexpr std::size_t kEntryPointAt = kPe + 0x28;
// These are positions in the button list Save, Discard, Cancel; they serve both as queued answers
// and as the expected default and escape index.
constexpr int kSave = 0;
constexpr int kDiscard = 1;
constexpr int kCancel = 2;

Bytes TwoSectionImage() {
    PeImageBuilder builder;
    // Differs from the 0x1234 the tests enter, so a written edit shows up in the file's bytes.
    builder.Header().EntryPoint = 0x1010;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x5A));
    return builder.Build();
}

// Runs action in the program's event loop; true when it ended the loop (the
// program would have ended), false when the loop was still running after it.
bool EndsTheProgram(const std::function<void()>& action) {
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    // The code 7 only has to differ from the 0 of a normal quit; exec() returns it when the timer,
    // not the action, ended the loop.
    QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    // A quit asked for before exec() has no effect, so the action is posted to run as the loop's
    // first work.
    QTimer::singleShot(0, [&] {
        action();
        // Started only after the action returns, so time spent in its prompts does not count. The
        // 100 ms give a quit that is still queued the chance to end the loop first.
        stillRunning.start(100);
    });
    return QCoreApplication::exec() == 0;
}

void DropFile(TForm1& form, const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint centre = form.rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns once the window has handled the event, so the mime data on the stack
    // outlives both uses. A real drop follows only an accepted drag, hence the check before the
    // drop is sent.
    QCoreApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
}

// A way of leaving the target: does it, and tells whether the window went
// on (the program ended, or the other file was loaded).
struct Leaving {
    const char* name;
    bool choosesAFile;  // the open dialog comes first
    // Gets the path of a second file, which the two program-ending ways ignore, and returns true
    // when the window did not stay on its target.
    std::function<bool(MainWindowRig&, const std::string& other)> leave;
};

const Leaving kLeavings[] = {
    {"the close box", false,
     [](MainWindowRig& rig, const std::string&) { return EndsTheProgram([&] { rig.form1->close(); }); }},
    {"File > Exit", false,
     [](MainWindowRig& rig, const std::string&) { return EndsTheProgram([&] { rig.form1->Exit1->trigger(); }); }},
    {"Browse ...", true,
     [](MainWindowRig& rig, const std::string& other) {
         rig.form1->Button1->click();
         // Edit1 shows the path of the loaded target, so it equals other only when the new file
         // took the old one's place.
         return rig.form1->Edit1->text().toStdString() == other;
     }},
    {"a dropped file", false,
     [](MainWindowRig& rig, const std::string& other) {
         DropFile(*rig.form1, other);
         return rig.form1->Edit1->text().toStdString() == other;
     }},
};

// Crosses the four ways of leaving with five answers, 20 runs in all, each with its own window and
// files so that no edit or queued answer carries over.
TEST(MainWindowUnsavedEdits, LeavingTheTargetAsksAndEachAnswerDoesWhatItSays) {
    struct Answer {
        const char* name;
        bool edit;                 // an Entry Point typed in its box first
        // Also sets how many questions are expected: one with a value, zero without.
        std::optional<int> given;  // the button chosen; none when nothing should be asked
        bool cutShort;             // a file whose save is refused: its headers end before the Entry Point
        bool goesOn;
        bool written;  // the file holds the edit afterwards
    };
    // Save refused chooses the same button as Save but expects the outcome of Cancel: a save that
    // fails must not let the window go on, or the edit would be lost.
    const Answer answers[] = {
        {"no edits", false, std::nullopt, false, true, false}, {"Save", true, kSave, false, true, true},
        {"Discard", true, kDiscard, false, true, false},       {"Cancel", true, kCancel, false, false, false},
        {"Save refused", true, kSave, true, false, false},
    };
    for (const Leaving& leaving : kLeavings) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(std::string(leaving.name) + ", " + answer.name);
            MainWindowRig rig;
            rig.StartUp();
            Bytes image = TwoSectionImage();
            // Cuts the file to 0x80 + 0x1C = 0x9C bytes, short of the entry point at 0xA8, so the
            // edit has no bytes in the file to go to.
            if (answer.cutShort) image.resize(kPe + 0x1C);
            const std::string path = rig.Load(image);
            // Storing the temporary file in the rig keeps its object alive for the whole run; the
            // path is then copied out as a string.
            rig.targets.push_back(WriteTempFile(TwoSectionImage(), "other.exe"));
            const std::string other = rig.targets.back().Path;
            TForm1& form = *rig.form1;
            if (answer.edit) {
                form.Edit5->setText(QStringLiteral("1234"));
                // setText does not move the focus, so the handler for leaving the box is called by
                // hand to turn the text into a pending edit.
                form.Edit5OnExit();
            }
            // Every answer is queued before leaving, because the prompts come up while leave() is
            // still running.
            if (leaving.choosesAFile) rig.prompts.QueueOpenFile(QString::fromStdString(other));
            if (answer.given) rig.prompts.QueueChoice(*answer.given);

            const bool wentOn = leaving.leave(rig, other);

            EXPECT_EQ(wentOn, answer.goesOn);
            const auto asked = rig.prompts.Choices();
            EXPECT_EQ(asked.size(), answer.given ? 1u : 0u);
            // The count check above does not stop the test, so the size is tested again before
            // asked[0] is read.
            if (answer.given && asked.size() == 1) {
                EXPECT_EQ(asked[0].title.toStdString(), kProgramTitle);
                EXPECT_EQ(asked[0].text.toStdString(), "Save changes to " + path + "?");
                EXPECT_EQ(asked[0].buttons.join(u'|').toStdString(), "Save|Discard|Cancel");
                EXPECT_EQ(asked[0].defaultIndex, kCancel);
                EXPECT_EQ(asked[0].escapeIndex, kCancel);
                EXPECT_EQ(asked[0].parent, &form);
            }
            // Only the refused save has something to say.
            EXPECT_EQ(rig.prompts.Messages().size(), answer.cutShort ? 1u : 0u);

            // Only a Save that succeeds changes the file: 0x1234 is stored as 34 12 00 00 at 0xA8.
            // The refused save leaves written false, so nothing is put past the end of the
            // shortened image.
            Bytes expected = image;
            if (answer.written) Put32(expected, kEntryPointAt, 0x1234);
            EXPECT_EQ(ReadWholeFile(path), expected);
            // Holds for Cancel and for the refused save. The typed 1234 has become the eight
            // digits 00001234, and it must still be marked as changed and pending so the user can
            // try again.
            if (!answer.goesOn) {
                // The window stays on the target with the edit as typed.
                EXPECT_EQ(form.Edit1->text().toStdString(), path);
                EXPECT_TRUE(form.FileLoaded);
                EXPECT_EQ(form.Edit5->text().toStdString(), "00001234");
                EXPECT_EQ(TForm1::BoxColour(form.Edit5), kChangedValueRgb);
                EXPECT_TRUE(form.HasPendingEdits());
            }
        }
    }
}

TEST(MainWindowUnsavedEdits, TextStillInTheFocusedBoxIsAnEditWhenExitIsChosen) {
    // Choosing Exit from the menu leaves the focus in the box.
    MainWindowRig rig;
    // The typing helper waits until the box really has the focus, which needs an active window.
    rig.ShowActive();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TypeInto(rig.form1->Edit5, QStringLiteral("1234"));
    // The box has not been left, so its text does not count as pending yet. This shows that Exit
    // itself must take the text in before it decides whether to ask.
    ASSERT_FALSE(rig.form1->HasPendingEdits());
    rig.prompts.QueueChoice(kSave);

    EXPECT_TRUE(EndsTheProgram([&] { rig.form1->Exit1->trigger(); }));

    Bytes expected = before;
    Put32(expected, kEntryPointAt, 0x1234);
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST(MainWindowUnsavedEdits, EveryKindOfEditIsPendingUntilSavedAndNothingElseIs) {
    struct Case {
        const char* name;
        std::function<void(MainWindowRig&)> edit;
        bool pending;
    };
    const Case cases[] = {
        {"nothing", [](MainWindowRig&) {}, false},
        {"a header box",
         [](MainWindowRig& rig) {
             rig.form1->Edit14->setText(QStringLiteral("12345678"));
             rig.form1->Edit14OnExit();
         },
         true},
        // Typed back to the value loaded, it is no longer a change.
        {"a header box given its own value again",
         [](MainWindowRig& rig) {
             const QString loaded = rig.form1->Edit14->text();
             rig.form1->Edit14->setText(QStringLiteral("12345678"));
             rig.form1->Edit14OnExit();
             rig.form1->Edit14->setText(loaded);
             rig.form1->Edit14OnExit();
         },
         false},
        {"a header box left unchanged",
         [](MainWindowRig& rig) {
             rig.form1->Edit14->setText(rig.form1->Edit14->text());
             rig.form1->Edit14OnExit();
         },
         false},
        {"a field without a box",
         [](MainWindowRig& rig) { rig.form1->SetPendingField(*FieldBySetName("MajorImageVersion"), 7); }, true},
        {"a field without a box set back to its loaded value",
         [](MainWindowRig& rig) {
             const HeaderField& field = *FieldBySetName("MajorImageVersion");
             const std::uint64_t loaded = rig.form1->PendingFieldValue(field);
             rig.form1->SetPendingField(field, loaded + 1);
             rig.form1->SetPendingField(field, loaded);
         },
         false},
        {"a directory entry", [](MainWindowRig& rig) { rig.form1->SetPendingDirectory(6, true, 0x1C); }, true},
        {"a section row removed",
         [](MainWindowRig& rig) {
             rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(1));
             rig.form1->RemoveSection1->trigger();
         },
         true},
        {"a section row added",
         [](MainWindowRig& rig) {
             rig.form1->AddSection1->trigger();
             rig.form5->Button1->click();
         },
         true},
        {"a section row renamed",
         [](MainWindowRig& rig) {
             rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(0));
             rig.form1->EditSection1->trigger();
             rig.form5->Edit1->setText(QStringLiteral(".code"));
             rig.form5->Button1->click();
         },
         true},
        {"a section row's size changed",
         [](MainWindowRig& rig) {
             rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(1));
             rig.form1->EditSection1->trigger();
             rig.form5->Edit3->setText(QStringLiteral("00000800"));
             rig.form5->Button1->click();
         },
         true},
        {"a section row confirmed unchanged",
         [](MainWindowRig& rig) {
             rig.form1->ListView1->setCurrentItem(rig.form1->ListView1->topLevelItem(0));
             rig.form1->EditSection1->trigger();
             rig.form5->Button1->click();
         },
         false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        rig.Load(TwoSectionImage());
        testCase.edit(rig);
        EXPECT_EQ(rig.form1->HasPendingEdits(), testCase.pending);
        if (!testCase.pending) continue;
        rig.form1->Savechanges1->trigger();
        EXPECT_TRUE(rig.prompts.Messages().empty());
        EXPECT_FALSE(rig.form1->HasPendingEdits()) << "after the save";
    }
}

}  // namespace
