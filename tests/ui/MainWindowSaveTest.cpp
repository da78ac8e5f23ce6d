// "Save changes" with header values: exactly the changed bytes reach the
// file, the window is read again afterwards, and a save that cannot be
// completed is reported.

#include <gtest/gtest.h>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "MainWindowTestWindows.h"

namespace {

constexpr std::size_t kSubsystemOffset = 0x5C;  // from the "PE" signature

Bytes TwoSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x5A));
    return builder.Build();
}

// The Name fields a packer leaves: "MEW", its zero, then four bytes of code.
Bytes PackedNameImage() {
    PeImageBuilder builder;
    builder.AddSection(std::string("MEW\0\x8B\xF8\x33\xC0", 8), 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags,
                       Bytes(0x200, 0xCC));
    builder.AddSection(std::string("MEW\0\x0C\x7E\x44\x01", 8), 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags);
    return builder.Build();
}

TEST(MainWindowSave, TextTypedInTheFocusedBoxIsSavedWithTheOtherEdits) {
    // Choosing the command from the menu leaves the focus in the box: the
    // save takes the typed text instead of reloading the file over it.
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    TypeAndLeave(form.Edit12, QStringLiteral("3"));
    form.Edit5->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(form.Edit5->hasFocus());
    form.Edit5->selectAll();
    QTest::keyClicks(form.Edit5, QStringLiteral("1234"));

    form.Savechanges1->trigger();

    Bytes expected = before;
    Put16(expected, Get32(before, 0x3C) + kSubsystemOffset, 0x0003);
    Put32(expected, Get32(before, 0x3C) + 0x28, 0x1234);
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(form.Edit5->text().toStdString(), "00001234");
}

TEST(MainWindowSave, RecomputeChecksumPendsTheFilesChecksumAndSaveWritesIt) {
    Bytes expected = ReadWholeFile(RealFixturePath("hello.exe"));
    const std::size_t checksumAt = Get32(expected, 0x3C) + 0x58;
    Put32(expected, checksumAt, 0);  // a file whose stored checksum is wrong
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(expected);
    TForm1& form = *rig.form1;
    ASSERT_TRUE(form.Recomputechecksum1->isEnabled());

    form.Recomputechecksum1->trigger();

    // hello.exe's own stored checksum is the one its linker computed.
    const std::uint32_t linkers = Get32(ReadWholeFile(RealFixturePath("hello.exe")), checksumAt);
    EXPECT_EQ(form.Edit17->text().toStdString(), HexText(linkers, 8));
    EXPECT_EQ(TForm1::BoxColour(form.Edit17), kChangedValueRgb);
    ASSERT_TRUE(form.Savechanges1->isEnabled());
    form.Savechanges1->trigger();
    Put32(expected, checksumAt, linkers);
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST(MainWindowSave, ChangingOnlyTheSubsystemChangesOnlyItsWord) {
    struct Case {
        const char* name;
        Bytes image;
    };
    const Case cases[] = {
        {"a built image", TwoSectionImage()},
        {"a real program", ReadWholeFile(RealFixturePath("hello.exe"))},
        {"section names with bytes after their zero", PackedNameImage()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_FALSE(testCase.image.empty());
        MainWindowRig rig;
        rig.ShowActive();
        const std::string path = rig.Load(testCase.image);
        const Bytes before = ReadWholeFile(path);
        TForm1& form = *rig.form1;

        TypeAndLeave(form.Edit12, QStringLiteral("a"));
        ASSERT_TRUE(form.Savechanges1->isEnabled());
        form.Savechanges1->trigger();

        Bytes expected = before;
        const std::size_t pe = Get32(before, 0x3C);
        Put16(expected, pe + kSubsystemOffset, 0x000A);
        // The real program's linker stored a checksum: it follows the edit.
        if (Get32(before, pe + 0x58) != 0) Put32(expected, pe + 0x58, ChecksumOfImage(expected, pe + 0x58));
        EXPECT_EQ(ReadWholeFile(path), expected) << "every other byte, section data included, stays";
        EXPECT_TRUE(rig.prompts.Shown().empty()) << "a save that worked says nothing";
        EXPECT_EQ(form.Edit12->text().toStdString(), "000A") << "the window shows the file read again";
        EXPECT_EQ(form.HeaderFields[8], 0x000Au);
        ExpectFreshlyLoaded(form);
    }
}

TEST(MainWindowSave, AFailedWriteIsReportedAndTheTargetReadAgain) {
    struct Case {
        const char* name;
        std::int64_t bytesTheDiskTakes;  // then every write fails
        const char* named;               // what the message says could not be written
    };
    // Only the changed values are written: the Subsystem's two bytes, then
    // the first row's name.
    const Case cases[] = {
        {"the header value", 0, "Subsystem"},
        {"the section header", 2, "section header 1 (.code) Name"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(TwoSectionImage());
        const Bytes before = ReadWholeFile(path);
        TForm1& form = *rig.form1;
        form.Edit12->setText(QStringLiteral("A"));
        form.Edit12OnExit();
        form.Values.Sections[0].Row.Name = ".code";
        form.ShowSectionRows();

        form.TargetFile.SetWriteBudgetForTesting(testCase.bytesTheDiskTakes);
        form.Savechanges1->trigger();

        const auto messages = rig.prompts.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Error !!");
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(path))) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(QLatin1String(testCase.named))) << messages[0].text.toStdString();

        EXPECT_TRUE(messages[0].text.contains(QLatin1String("The file was put back as it was.")))
            << messages[0].text.toStdString();
        EXPECT_EQ(ReadWholeFile(path), before) << "what was written before the failure was put back";
        // The window shows what the file holds, not the edits it could not save.
        EXPECT_EQ(form.Edit12->text().toStdString(), "0002");
        EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".data"}));
        EXPECT_TRUE(form.TargetFile.IsWritable());
        ExpectFreshlyLoaded(form);
    }
}

TEST(MainWindowSave, ASaveRefusedForWantOfRoomKeepsTheEditsOnScreen) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;

    // A third header fits below Size Of Headers 0x400 when added ...
    form.AddSection1->trigger();
    ASSERT_TRUE(rig.form5->isVisible());
    rig.form5->Button1->click();
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 3);
    // ... but not below the 0x1C0 the user then asks for: it would end at
    // 0x178 + 3 x 40 = 0x1F0.
    form.Edit15->setText(QStringLiteral("1C0"));
    form.Edit15OnExit();
    form.Savechanges1->trigger();

    const auto messages = rig.prompts.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error !!");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("There is no room for another section header")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(path)));
    EXPECT_EQ(ReadWholeFile(path), before);

    // Still loaded, with the edits pending for the user to correct.
    EXPECT_TRUE(form.FileLoaded);
    EXPECT_TRUE(form.TargetFile.IsWritable());
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(form.Edit15->text().toStdString(), "000001C0");
    EXPECT_EQ(TForm1::BoxColour(form.Edit15), kChangedValueRgb);
    EXPECT_TRUE(form.Savechanges1->isEnabled());

    // Corrected, the same save goes through.
    form.Edit15->setText(QStringLiteral("400"));
    form.Edit15OnExit();
    form.Savechanges1->trigger();
    EXPECT_EQ(rig.prompts.Messages().size(), 1u) << "no message after a save that worked";
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(Get16(ReadWholeFile(path), 0x80 + 6), 3u);
    ExpectFreshlyLoaded(form);
}

TEST(MainWindowSave, AChangedValuePastTheEndOfACutShortFileIsRefusedAndKept) {
    MainWindowRig rig;
    rig.StartUp();
    Bytes image = TwoSectionImage();
    image.resize(0x80 + 0x1C);  // cut inside the optional header, before the entry point
    const std::string path = rig.Load(image);
    TForm1& form = *rig.form1;
    ASSERT_TRUE(form.FileWritable);

    form.Edit5->setText(QStringLiteral("1000"));
    form.Edit5OnExit();
    ASSERT_TRUE(form.Savechanges1->isEnabled());
    form.Savechanges1->trigger();

    const auto messages = rig.prompts.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error !!");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages[0].text, QString::fromStdString("Cannot save the changes to " + path +
                                                       ": its headers are cut short, and Entry Point lies past the "
                                                       "end of the file.\rNothing was written."));
    EXPECT_EQ(ReadWholeFile(path), image) << "the file neither grows nor changes";
    EXPECT_EQ(form.Edit5->text().toStdString(), "00001000") << "the edit stays on screen";
    EXPECT_EQ(TForm1::BoxColour(form.Edit5), kChangedValueRgb);
    EXPECT_TRUE(form.Savechanges1->isEnabled());
}

}  // namespace
