// "Save changes" with section rows: removed, renamed and added rows as the
// section table holds them afterwards, and "Add Section" refused where the
// table has no room for another header.

#include <gtest/gtest.h>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "MainWindowTestWindows.h"

namespace {

constexpr std::size_t kPeOffset = 0x80;
constexpr std::size_t kNumberOfSectionsAt = kPeOffset + 6;
// The builder puts the section table right after a 0xE0-byte optional header.
constexpr std::size_t kSectionTable = kPeOffset + 24 + 0xE0;
constexpr std::size_t kHeaderSize = 40;
// Bytes 24 to 35 of a header: relocation and line-number fields, never saved.
constexpr std::size_t kUnsavedFrom = 24;
constexpr std::size_t kUnsavedTo = 36;

std::size_t Slot(std::size_t index) { return kSectionTable + kHeaderSize * index; }

// Four sections with data of their own, and a mark in the unsaved bytes of
// every header so that a save that writes them shows. Every Name field ends
// in non-zero bytes after the name's zero, as packers leave it: a row that
// moves or is saved unchanged keeps them, a renamed row drops them.
Bytes FourSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0x11));
    builder.AddSection(".rdata", 0x1000, 0x2000, 0x200, 0x600, kRdataSectionFlags, Bytes(0x200, 0x22));
    builder.AddSection(".data", 0x1000, 0x3000, 0x200, 0x800, kDataSectionFlags, Bytes(0x200, 0x33));
    builder.AddSection(".rsrc", 0x1000, 0x4000, 0x200, 0xA00, kRdataSectionFlags, Bytes(0x200, 0x44));
    Bytes image = builder.Build();
    for (std::size_t index = 0; index < 4; ++index) {
        for (std::size_t at = 6; at < 8; ++at)
            Put8(image, Slot(index) + at, static_cast<std::uint8_t>(0xE0 + 2 * index + at));
    }
    for (std::size_t index = 0; index < 5; ++index) {
        for (std::size_t at = kUnsavedFrom; at < kUnsavedTo; ++at)
            Put8(image, Slot(index) + at, static_cast<std::uint8_t>(0xA0 + index));
    }
    return image;
}

// Copies what a save writes of a header (all of it but bytes 24 to 35).
void CopySavedPart(Bytes& into, std::size_t toSlot, const Bytes& from, std::size_t fromSlot) {
    for (std::size_t at = 0; at < kHeaderSize; ++at) {
        if (at < kUnsavedFrom || at >= kUnsavedTo) into[Slot(toSlot) + at] = from[Slot(fromSlot) + at];
    }
}

TEST(MainWindowSaveSections, RemovingTheSecondOfFourMovesTheLaterHeadersUp) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(FourSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;

    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(1));
    form.RemoveSection1->trigger();
    form.Savechanges1->trigger();

    // Slots 2 and 3 take the old third and fourth headers; slot 4, behind
    // the count now, is cleared, and every section's data stays.
    Bytes expected = before;
    CopySavedPart(expected, 1, before, 2);
    CopySavedPart(expected, 2, before, 3);
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(Slot(3)), kHeaderSize, std::uint8_t{0});
    Put16(expected, kNumberOfSectionsAt, 3);
    EXPECT_EQ(ReadWholeFile(path), expected);

    EXPECT_TRUE(rig.prompts.Shown().empty());
    EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".data", ".rsrc"}));
    EXPECT_EQ(form.Edit13->text().toStdString(), "0003");
    ExpectFreshlyLoaded(form);
}

TEST(MainWindowSaveSections, ANameFromTheSectionDialogFillsTheNameField) {
    struct Case {
        const char* typed;
        std::array<std::uint8_t, 8> field;
    };
    const Case cases[] = {
        {".tx", {'.', 't', 'x', 0, 0, 0, 0, 0}},
        {".textbss", {'.', 't', 'e', 'x', 't', 'b', 's', 's'}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.typed);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(FourSectionImage());
        const Bytes before = ReadWholeFile(path);
        TForm1& form = *rig.form1;

        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
        form.EditSection1->trigger();
        ASSERT_TRUE(rig.form5->isVisible());
        rig.form5->Edit1->setText(QString::fromLatin1(testCase.typed));
        rig.form5->Button1->click();
        ASSERT_TRUE(form.Savechanges1->isEnabled());
        form.Savechanges1->trigger();

        Bytes expected = before;
        PutBytes(expected, Slot(0), testCase.field);
        EXPECT_EQ(ReadWholeFile(path), expected);
        EXPECT_EQ(form.ListView1->topLevelItem(0)->text(0), QString::fromLatin1(testCase.typed));
        ExpectFreshlyLoaded(form);
    }
}

// Three headers end at 0x1F0; a fourth would end at 0x218.
Bytes ImageWithRoomUpTo(std::uint32_t sizeOfHeaders) {
    PeImageBuilder builder;
    builder.Header().SizeOfHeaders = sizeOfHeaders;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, sizeOfHeaders, kCodeSectionFlags, Bytes(0x200, 0x11));
    builder.AddSection(".rdata", 0x1000, 0x2000, 0x200, sizeOfHeaders + 0x200, kRdataSectionFlags);
    builder.AddSection(".data", 0x1000, 0x3000, 0x200, sizeOfHeaders + 0x400, kDataSectionFlags);
    return builder.Build();
}

TEST(MainWindowSaveSections, AddSectionIsRefusedWhereNoHeaderFits) {
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(ImageWithRoomUpTo(0x200));
    TForm1& form = *rig.form1;

    form.AddSection1->trigger();

    EXPECT_FALSE(rig.form5->isVisible()) << "no dialog for a row that could not be saved";
    EXPECT_TRUE(form.isEnabled());
    const auto messages = rig.prompts.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error !!");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("There is no room for another section header")))
        << messages[0].text.toStdString();
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 3);
    EXPECT_FALSE(form.Savechanges1->isEnabled());
}

TEST(MainWindowSaveSections, AddSectionMeasuresTheRoomAsTheSaveWill) {
    // Three headers end at 0x1F0, a fourth would end at 0x218; the first
    // section's data starts at 0x400.
    struct Case {
        const char* what;
        std::uint32_t loadedSizeOfHeaders;
        const char* typedSizeOfHeaders;  // nullptr: the box is left as loaded
        std::uint32_t boundImports;      // file offset of the bound import data, 0 for none
        const char* why;                 // nullptr when the dialog opens
    };
    const Case cases[] = {
        {"bound imports right behind the table", 0x400, nullptr, 0x1F0,
         "A new section header would end at 00000218h, past the start of the bound import data at 000001F0h."},
        {"Size Of Headers raised in its box", 0x210, "400", 0, nullptr},
        {"Size Of Headers lowered in its box", 0x400, "210", 0,
         "A new section header would end at 00000218h, past the end of the headers (Size Of Headers 00000210h)."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        PeImageBuilder builder;
        builder.Header().SizeOfHeaders = testCase.loadedSizeOfHeaders;
        builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0x11));
        builder.AddSection(".rdata", 0x1000, 0x2000, 0x200, 0x600, kRdataSectionFlags);
        builder.AddSection(".data", 0x1000, 0x3000, 0x200, 0x800, kDataSectionFlags);
        if (testCase.boundImports != 0) builder.SetDataDirectory(11, testCase.boundImports, 0x20);
        MainWindowRig rig;
        rig.StartUp();
        rig.Load(builder.Build());
        TForm1& form = *rig.form1;
        if (testCase.typedSizeOfHeaders != nullptr) {
            form.Edit15->setText(QString::fromLatin1(testCase.typedSizeOfHeaders));
            form.Edit15OnExit();
        }

        form.AddSection1->trigger();

        if (testCase.why == nullptr) {
            EXPECT_TRUE(rig.form5->isVisible());
            EXPECT_TRUE(rig.prompts.Shown().empty());
            continue;
        }
        EXPECT_FALSE(rig.form5->isVisible());
        const auto messages = rig.prompts.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QString::fromLatin1(kNoRoomText) + u'\r' + QString::fromLatin1(testCase.why));
        EXPECT_EQ(form.ListView1->topLevelItemCount(), 3);
    }
}

TEST(MainWindowSaveSections, AnAddedSectionGoesIntoTheSlotAfterTheLast) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(ImageWithRoomUpTo(0x400));
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;

    form.AddSection1->trigger();
    ASSERT_TRUE(rig.form5->isVisible());
    EXPECT_TRUE(rig.prompts.Shown().empty());
    rig.form5->Edit1->setText(QStringLiteral(".new"));
    rig.form5->Edit2->setText(QStringLiteral("00004000"));
    rig.form5->Edit3->setText(QStringLiteral("00000100"));
    rig.form5->Edit6->setText(QStringLiteral("C0000040"));
    rig.form5->Button1->click();
    form.Savechanges1->trigger();

    Bytes expected = before;
    PutString(expected, Slot(3), ".new");
    Put32(expected, Slot(3) + 8, 0x100);        // VirtualSize
    Put32(expected, Slot(3) + 12, 0x4000);      // VirtualAddress
    Put32(expected, Slot(3) + 36, 0xC0000040);  // Characteristics
    Put16(expected, kNumberOfSectionsAt, 4);
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".rdata", ".data", ".new"}));
    ExpectFreshlyLoaded(form);
}

}  // namespace
