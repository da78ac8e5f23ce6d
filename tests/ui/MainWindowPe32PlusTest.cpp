// A 64-bit (PE32+) target in the window: the notice, a 16-digit Image Base
// that saves 8 bytes at its own position, no Base Of Data, and the
// converter's 16-digit VAs.

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "MainWindowTestWindows.h"
#include "Unit2.h"

namespace {

TEST(MainWindowPe32Plus, ShowsTheSixteenDigitImageBaseAndNoBaseOfData) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(ReadWholeFile(RealFixturePath("hello64.exe")), "hello64.exe");
    TForm1& form = *rig.form1;
    EXPECT_TRUE(form.NoticeLabel->text().contains(QStringLiteral("64-bit (PE32+)")))
        << form.NoticeLabel->text().toStdString();
    // The base 0x140000000 needs nine hex digits, more than a 32-bit box could hold, and is padded
    // to sixteen.
    EXPECT_EQ(form.Edit6->text().toStdString(), "0000000140000000");
    EXPECT_EQ(form.Edit6->maxLength(), 16);
    EXPECT_FALSE(form.Edit6->isReadOnly());
    // PE32+ has no such field: its four bytes belong to the wider Image Base, so the box stays
    // empty and locked.
    EXPECT_TRUE(form.Edit9->text().isEmpty());  // Base Of Data
    EXPECT_TRUE(form.Edit9->isReadOnly());
    EXPECT_EQ(form.Edit5->text().toStdString(), "000014D0");  // the other boxes keep their widths
    EXPECT_EQ(form.Edit5->maxLength(), 8);
}

// The whole file is compared with a patched copy of its earlier bytes, so a write to any other
// place fails the test too.
TEST(MainWindowPe32Plus, SavingTheImageBaseWritesOnlyItsEightBytes) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(ReadWholeFile(RealFixturePath("hello64.exe")), "hello64.exe");
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    // Typed in lower case, the value comes back in upper case once the box is left.
    TypeAndLeave(form.Edit6, QStringLiteral("123456789abcdef0"));
    EXPECT_EQ(form.Edit6->text().toStdString(), "123456789ABCDEF0");

    form.Savechanges1->trigger();

    const std::size_t pe = Get32(before, 0x3C);
    Bytes expected = before;
    // The 64-bit field starts at pe + 0x30, where PE32 keeps Base Of Data, and is little-endian:
    // the low half 9ABCDEF0 comes first, the high half 12345678 four bytes later.
    Put32(expected, pe + 0x30, 0x9ABCDEF0);
    Put32(expected, pe + 0x34, 0x12345678);
    // This has to come after both halves are in place, because the checksum covers them.
    Put32(expected, pe + 0x58, ChecksumOfImage(expected, pe + 0x58));  // the linker stored one: it follows
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(form.Edit6->text().toStdString(), "123456789ABCDEF0");  // read again from the file
}

TEST(MainWindowPe32Plus, APlainSaveLeavesTheFileByteIdentical) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(ReadWholeFile(RealFixturePath("tinylib64.dll")), "tinylib64.dll");
    const Bytes before = ReadWholeFile(path);
    // No box was edited, so nothing may be rewritten, the stored checksum included.
    rig.form1->Savechanges1->trigger();
    EXPECT_EQ(ReadWholeFile(path), before);
}

// Converts once from an RVA and once from a VA. The inputs lie 0x10 apart, so results left over
// from the first conversion cannot satisfy the second.
TEST(MainWindowPe32Plus, TheConverterShowsAndTakesSixteenDigitVas) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(ReadWholeFile(RealFixturePath("hello64.exe")), "hello64.exe");
    TForm2& converter = *rig.form2;
    converter.ShowConverter();
    converter.activateWindow();

    QTest::mouseClick(converter.RadioButton2, Qt::LeftButton);
    converter.Edit2->setText(QStringLiteral("1000"));
    QTest::mouseClick(converter.Button1, Qt::LeftButton);
    // 0x140000000 + 0x1000 gives the VA; the same RVA lies at file offset 0x400.
    EXPECT_EQ(converter.Edit1->text().toStdString(), "0000000140001000");
    EXPECT_EQ(converter.Edit3->text().toStdString(), "00000400");

    QTest::mouseClick(converter.RadioButton1, Qt::LeftButton);
    // Nine digits without leading zeros are accepted. Taking off the base leaves RVA 0x1010, which
    // is 0x10 past the earlier address, and so is the offset, 0x410.
    converter.Edit1->setText(QStringLiteral("140001010"));
    QTest::mouseClick(converter.Button1, Qt::LeftButton);
    EXPECT_EQ(converter.Edit2->text().toStdString(), "00001010");
    EXPECT_EQ(converter.Edit3->text().toStdString(), "00000410");
    converter.close();
}

}  // namespace
