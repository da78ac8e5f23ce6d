// The window's writes as transactions: a save over a file another program
// changed since the load asks Reload, Save anyway or Cancel; a change to
// other bytes is kept without a question; File > Undo last save reverts.

#include <gtest/gtest.h>
#include <QAction>
#include <QLineEdit>

#include <fcntl.h>
#include <unistd.h>

#include "MainWindowTestWindows.h"
#include "TypingHelpers.h"

namespace {

// The PE header starts at 0x80, so the Subsystem word lies at 0x80 + 0x5C = 0xDC and the time
// stamp at 0x80 + 0x08 = 0x88. The two fields do not overlap, so a write to one leaves the other
// alone.
constexpr std::size_t kPe = 0x80;
constexpr std::size_t kSubsystem = kPe + 0x5C;
constexpr std::size_t kTimeDateStamp = kPe + 0x08;

Bytes TwoSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x5A));
    return builder.Build();
}

// Another program writes bytes into the file behind the window.
void WriteBehind(const std::string& path, std::size_t offset, const Bytes& bytes) {
    // Without O_TRUNC and O_CREAT the rest of the file keeps its bytes, and a wrong path fails
    // here instead of making a new file. A failed ASSERT leaves only this helper; the calling test
    // runs on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(MainWindowTransaction, ASaveKeepsWhatAnotherProgramChangedElsewhere) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    TypeAndLeave(form.Edit12, QStringLiteral("a"));
    WriteBehind(path, kTimeDateStamp, {0x11, 0x22, 0x33, 0x44});
    const Bytes behind = ReadWholeFile(path);

    form.Savechanges1->trigger();

    EXPECT_TRUE(rig.prompts.Shown().empty());
    // behind was read after the outside write, so it already holds the foreign time stamp. A save
    // that wrote the whole loaded image back would restore the old stamp and fail this comparison;
    // only the word at 0xDC may change.
    Bytes expected = behind;
    Put16(expected, kSubsystem, 0x000A);
    EXPECT_EQ(ReadWholeFile(path), expected) << "the other program's time stamp stays";
}

TEST(MainWindowTransaction, ASaveOverBytesChangedOnDiskAsksAndDoesWhatTheUserChose) {
    struct Case {
        const char* What;
        int Choice;
        std::uint16_t SubsystemAfter;  // in the file
        const char* BoxAfter;          // Edit12
        bool EditsStay;
    };
    // Reload drops the typed A and shows the disk's 0003, Save anyway puts 000A over it, and
    // Cancel leaves 0003 on disk with 000A still pending in the box.
    const Case cases[] = {
        {"Reload", 0, 0x0003, "0003", false},
        {"Save anyway", 1, 0x000A, "000A", false},
        {"Cancel", 2, 0x0003, "000A", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(TwoSectionImage());
        TForm1& form = *rig.form1;
        TypeAndLeave(form.Edit12, QStringLiteral("a"));
        // The bytes 03 00 read as 0x0003, which differs from the typed 0x000A and from the image's
        // own 0x0002, so the checks can tell which of the three values won.
        WriteBehind(path, kSubsystem, {0x03, 0x00});
        WriteBehind(path, kTimeDateStamp, {0x11, 0x22, 0x33, 0x44});
        const Bytes behind = ReadWholeFile(path);

        // The save runs inside trigger(), so its answer has to be queued first.
        rig.prompts.QueueChoice(c.Choice);
        form.Savechanges1->trigger();

        const auto asked = rig.prompts.Choices();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, QString::fromStdString(path) +
                                     QStringLiteral(" changed on disk since it was opened; nothing was written."));
        EXPECT_EQ(asked[0].buttons, (QStringList{"Reload", "Save anyway", "Cancel"}));
        // Index 2 is Cancel, so Enter and Escape both pick the answer that writes nothing.
        EXPECT_EQ(asked[0].defaultIndex, 2);
        EXPECT_EQ(asked[0].escapeIndex, 2);
        EXPECT_TRUE(rig.prompts.Messages().empty());
        const Bytes after = ReadWholeFile(path);
        EXPECT_EQ(Get16(after, kSubsystem), c.SubsystemAfter);
        EXPECT_EQ(Get32(after, kTimeDateStamp), 0x44332211u) << "the other program's time stamp stays";
        if (c.Choice != 1) {
            EXPECT_EQ(after, behind);
        }
        EXPECT_EQ(form.Edit12->text().toStdString(), c.BoxAfter);
        EXPECT_EQ(form.HasPendingEdits(), c.EditsStay);
    }
}

TEST(MainWindowTransaction, UndoLastSaveAsksThenPutsTheFileBack) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    EXPECT_FALSE(form.Undolastsave1->isEnabled()) << "no write to undo yet";
    TypeAndLeave(form.Edit12, QStringLiteral("a"));
    form.Savechanges1->trigger();
    // If the save had written nothing, the final comparison with before would pass without any
    // undo.
    ASSERT_NE(ReadWholeFile(path), before);
    ASSERT_TRUE(form.Undolastsave1->isEnabled());

    // Answering No must leave the action usable, since the same save is undone by the second
    // trigger below.
    rig.prompts.QueueYesNo(false);
    form.Undolastsave1->trigger();
    EXPECT_NE(ReadWholeFile(path), before) << "No keeps the save";

    rig.prompts.QueueYesNo(true);
    form.Undolastsave1->trigger();
    const auto questions = rig.prompts.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[1].text.startsWith(QStringLiteral("Undo the last write to ") + QString::fromStdString(path) +
                                             QStringLiteral(" (Save changes, ")))
        << questions[1].text.toStdString();
    EXPECT_EQ(ReadWholeFile(path), before);
    // The box follows the file back to the image's own value, and with the only save undone the
    // action is disabled again.
    EXPECT_EQ(form.Edit12->text().toStdString(), "0002");
    EXPECT_FALSE(form.Undolastsave1->isEnabled());
    EXPECT_TRUE(rig.prompts.Messages().empty());
}

}  // namespace
