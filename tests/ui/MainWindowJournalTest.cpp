// The window and the journal: a load never writes a file whose write was
// interrupted (a bar offers to put it back), no lock is held while a
// question waits for the user, and a file whose name is not UTF-8 opens and
// saves.

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "InterruptedWrites.h"
#include "MainWindowTestWindows.h"
#include "NativePaths.h"
#include "TypingHelpers.h"
#include "io/FileLock.h"
#include "write/Journal.h"
#include "write/WriteTransaction.h"

namespace {

constexpr std::size_t kPe = 0x80;
constexpr std::size_t kSubsystem = kPe + 0x5C;

Bytes TwoSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.AddSection(".data", 0x1100, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x5A));
    return builder.Build();
}

// Whether another program (another Brantle command) could take the file's
// exclusive lock now.
bool AnotherCommandCouldWrite(const std::string& path) {
    BinaryFile other;
    if (!other.Open(path, OpenMode::ReadWrite)) return false;
    return LockFile(other, LockKind::Exclusive, std::chrono::milliseconds(50)).ok();
}

TEST(MainWindowJournal, NoLockIsHeldWhileAQuestionWaitsForTheUser) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    TypeAndLeave(form.Edit12, QStringLiteral("a"));
    {
        BinaryFile behind;
        ASSERT_TRUE(behind.Open(path, OpenMode::ReadWrite));
        const Bytes other = {0x03, 0x00};
        ASSERT_TRUE(behind.WriteAt(kSubsystem, other));
    }
    bool couldWrite = false;
    rig.prompts.WhileNextQuestion([&] { couldWrite = AnotherCommandCouldWrite(path); });
    rig.prompts.QueueChoice(2);  // Cancel
    form.Savechanges1->trigger();
    ASSERT_EQ(rig.prompts.Choices().size(), 1u);
    EXPECT_TRUE(couldWrite) << "the changed-on-disk question held the lock";

    // The rebuild's questions too.
    rig.prompts.QueueYesNo(true);  // drop the edits
    form.Reload1->trigger();
    couldWrite = false;
    rig.prompts.WhileNextQuestion([&] { couldWrite = AnotherCommandCouldWrite(path); });
    rig.prompts.QueueYesNo(false);
    form.PERebuilder1->trigger();
    EXPECT_TRUE(couldWrite) << "the rebuild's question held the lock";
    rig.prompts.DiscardAnswers();
}

TEST(MainWindowJournal, ALoadNeverWritesAndTheBarPutsTheInterruptedWriteBack) {
    MainWindowRig rig;
    rig.StartUp();
    const TempDir folder;
    const Bytes image = TwoSectionImage();
    const std::string path = folder.WriteFile("target.exe", image);
    const Bytes old(image.begin() + kSubsystem, image.begin() + kSubsystem + 2);
    const Bytes planned = {static_cast<std::uint8_t>(old[0] ^ 0x0F), static_cast<std::uint8_t>(old[1] ^ 0x01)};
    Journal journal = Journal::ForUser();
    ASSERT_FALSE(LeaveInterruptedWrite(journal, path, kSubsystem, planned, 1).Id.empty());  // died half way
    const Bytes halfWritten = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    form.OpenTarget(QString::fromStdString(path));
    ASSERT_TRUE(form.FileLoaded);
    EXPECT_EQ(ReadWholeFile(path), halfWritten) << "a load wrote the file";
    EXPECT_TRUE(rig.prompts.Shown().empty());
    EXPECT_FALSE(form.JournalBar->isHidden());
    EXPECT_TRUE(form.JournalBarText->text().contains(QStringLiteral("has an interrupted write (set, ")))
        << form.JournalBarText->text().toStdString();

    form.PutBackButton->click();
    EXPECT_EQ(ReadWholeFile(path), image);
    ASSERT_EQ(rig.prompts.Messages().size(), 1u);
    EXPECT_TRUE(rig.prompts.Messages()[0].text.contains(QStringLiteral("was rolled back")))
        << rig.prompts.Messages()[0].text.toStdString();
    EXPECT_TRUE(form.FileLoaded);
    EXPECT_TRUE(form.JournalBar->isHidden());
}

TEST(MainWindowJournal, AFileWhoseNameIsNotUtf8OpensAndSaves) {
    for (const char* name : {"caf\xE9.exe", "bad-\xFF\xFE.exe"}) {
        SCOPED_TRACE(name);
        MainWindowRig rig;
        rig.StartUp();
        const TempDir folder;
        const std::string path = folder.WriteFile(name, TwoSectionImage());
        const QString shown = PathFromNative(path);
        EXPECT_EQ(NativeFromPath(shown), path);
        TForm1& form = *rig.form1;
        form.OpenTarget(shown);
        ASSERT_TRUE(form.FileLoaded);
        EXPECT_TRUE(form.FileWritable);
        EXPECT_TRUE(rig.prompts.Shown().empty());
        TypeAndLeave(form.Edit12, QStringLiteral("a"));
        form.Savechanges1->trigger();
        EXPECT_TRUE(rig.prompts.Shown().empty());
        EXPECT_EQ(Get16(ReadWholeFile(path), kSubsystem), 0x000A);
        EXPECT_EQ(WriteHistory(form.TargetFile).size(), 1u);
        EXPECT_EQ(form.Edit1->text(), shown);
    }
}

TEST(MainWindowJournal, AFileWhoseNameIsNotUtf8OpensWhenDropped) {
    MainWindowRig rig;
    rig.StartUp();
    const TempDir folder;
    const std::string path = folder.WriteFile("dropped-\xE9\xFF.exe", TwoSectionImage());
    QMimeData mime;
    // As a file manager sends it: the name's bytes, percent-encoded.
    mime.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))});
    const QPoint centre = rig.form1->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.form1.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.form1.get(), &drop);
    EXPECT_TRUE(rig.form1->FileLoaded);
    EXPECT_EQ(NativeFromPath(rig.form1->Edit1->text()), path);
    EXPECT_TRUE(rig.prompts.Shown().empty());
}

}  // namespace
