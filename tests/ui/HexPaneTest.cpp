// The hex pane beside the File structure tree: a row's bytes selected from
// the tree and the deepest row found from a byte, Go to by offset and RVA,
// bytes typed over pending until "Save changes" and undone from the journal,
// and a file far larger than memory shown without reading it.

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "FileStructureWindow.h"
#include "HexPane.h"
#include "HexView.h"
#include "ListViewLook.h"
#include "MainWindowTestWindows.h"
#include "StructureModel.h"
#include "StructureWindowTesting.h"
#include "io/BinaryFile.h"

namespace {

constexpr std::size_t kPe = 0x80;  // the builder's e_lfanew
constexpr std::int64_t kTextRaw = 0x400;

Bytes TwoSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, kTextRaw, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x5A));
    return builder.Build();
}

// The user clicks the hex cell of the byte at offset.
void ClickByte(TFileStructureWindow& window, std::int64_t offset, bool text = false) {
    HexView& view = *window.Hex->View;
    view.SelectBytes(offset, offset);  // scrolled to, as the user would first
    const QRect cell = view.CellRect(offset, text);
    ASSERT_FALSE(cell.isEmpty()) << "byte " << offset << " is not on screen";
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(window.Hex->CurrentOffset(), offset);
    ASSERT_EQ(view.CursorInText(), text);
}

QString CurrentRowName(const TFileStructureWindow& window) {
    return window.Tree->currentIndex().siblingAtColumn(StructureModel::kNameColumn).data().toString();
}

// What the view shows of the byte at offset: its hex digits, or its character.
QString HexCell(const TFileStructureWindow& window, std::int64_t offset, bool text = false) {
    const std::optional<std::uint8_t> byte = window.Hex->View->ShownByte(offset);
    if (!byte) return {};
    return text ? QString(QChar(ByteGlyph(*byte))) : QStringLiteral("%1").arg(*byte, 2, 16, QChar(u'0')).toUpper();
}

TEST(HexPane, SelectsARowsBytesAndFindsTheDeepestRowOfAByte) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TFileStructureWindow& window = OpenStructure(*rig.form1);

    // Tree to bytes: a header field's bytes, then a section header's 40.
    const QModelIndex entryPoint = window.FieldIndex(*FieldBySetName("EntryPoint"));
    ASSERT_TRUE(entryPoint.isValid());
    window.Tree->setCurrentIndex(entryPoint);
    using Range = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(window.Hex->SelectedBytes(), (Range{kPe + 0x28, kPe + 0x2B}));
    EXPECT_EQ(window.Hex->CurrentOffset(), std::int64_t{kPe + 0x28});

    // Bytes to tree: the deepest row whose bytes hold the byte clicked.
    const struct {
        std::int64_t Offset;
        const char* Row;
    } cases[] = {
        {kPe + 0x5E, "Dll Characteristics"},
        {kPe + 0x29, "Entry Point"},
        {kPe + 0x04, "Machine"},
    };
    for (const auto& c : cases) {
        ClickByte(window, c.Offset);
        EXPECT_EQ(CurrentRowName(window), QString::fromLatin1(c.Row)) << "byte " << c.Offset;
        // Following the bytes does not select the row's bytes over the click.
        EXPECT_EQ(window.Hex->CurrentOffset(), c.Offset);
    }
    // The status line says where the byte lies.
    ClickByte(window, kTextRaw + 0x10);
    EXPECT_EQ(window.Hex->Place->text(),
              QStringLiteral("Offset 00000410 \u00B7 RVA 00001010 (.text) \u00B7 section data"));
}

TEST(HexPane, GoesToAnOffsetOrAnRvaAndSaysWhyNot) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TFileStructureWindow& window = OpenStructure(*rig.form1);
    HexPane& hex = *window.Hex;

    const struct {
        const char* Typed;
        bool Rva;
        std::int64_t Offset;  // -1: not found
        const char* Problem;
    } cases[] = {
        {"0x604", false, 0x604, ""},
        {"2010", true, 0x610, ""},
        {"80", true, 0x80, ""},  // headers map one to one
        {"2300", true, -1, "Go to: RVA 00002300 has no bytes in the file (the loader fills it with zeros)"},
        {"9000", true, -1, "Go to: no section or header holds RVA 00009000"},
        {"900", false, -1, "Go to: offset 00000900 lies past the end of the file"},
        {"xyz", false, -1, "Go to: an offset is up to 16 hex digits"},
    };
    for (const auto& c : cases) {
        const bool found = hex.GoTo(QString::fromLatin1(c.Typed), c.Rva);
        EXPECT_EQ(found, c.Offset >= 0) << c.Typed;
        if (found) {
            EXPECT_EQ(hex.CurrentOffset(), c.Offset) << c.Typed;
        } else {
            EXPECT_EQ(hex.Place->text(), QString::fromLatin1(c.Problem)) << c.Typed;
        }
    }
    // The box and its choice do the same.
    hex.GoToKind->setCurrentIndex(1);
    hex.GoToBox->setText(QStringLiteral("1004"));
    QTest::keyClick(hex.GoToBox, Qt::Key_Return);
    EXPECT_EQ(hex.CurrentOffset(), kTextRaw + 4);
}

TEST(HexPane, TypedBytesPendUntilSavedAndTheSaveIsUndone) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);

    ClickByte(window, kTextRaw);
    QTest::keyClicks(window.Hex->View, QStringLiteral("4"));
    EXPECT_EQ(HexCell(window, kTextRaw), "4C") << "the first digit shows the high half";
    EXPECT_TRUE(form.PendingEdits.Bytes.empty()) << "and sets the byte with the second";
    QTest::keyClicks(window.Hex->View, QStringLiteral("1"));
    EXPECT_EQ(HexCell(window, kTextRaw), "41");
    EXPECT_EQ(HexCell(window, kTextRaw, true), "A");
    EXPECT_EQ(window.Hex->CurrentOffset(), kTextRaw + 1) << "the second digit moves on";
    // The text columns take a character.
    ClickByte(window, kTextRaw + 1, true);
    QTest::keyClicks(window.Hex->View, QStringLiteral("Z"));
    EXPECT_EQ(HexCell(window, kTextRaw + 1), "5A");
    // A byte typed back to what the file holds is no longer pending.
    ClickByte(window, kTextRaw + 8);
    QTest::keyClicks(window.Hex->View, QStringLiteral("00cc"));
    EXPECT_EQ(HexCell(window, kTextRaw + 8), "00");
    EXPECT_EQ(HexCell(window, kTextRaw + 9), "CC");
    ClickByte(window, kTextRaw + 8);
    QTest::keyClicks(window.Hex->View, QStringLiteral("cc"));
    EXPECT_EQ(form.PendingEdits.Bytes.size(), 2U);
    EXPECT_TRUE(window.Hex->View->Bytes().Pending(kTextRaw));
    EXPECT_FALSE(window.Hex->View->Bytes().Pending(kTextRaw + 8));
    EXPECT_EQ(ReadWholeFile(path), before) << "pending until saved";
    ASSERT_TRUE(form.Savechanges1->isEnabled());

    form.Savechanges1->trigger();

    Bytes expected = before;
    expected[kTextRaw] = 0x41;
    expected[kTextRaw + 1] = 0x5A;
    EXPECT_EQ(ReadWholeFile(path), expected) << "exactly the two bytes typed";
    EXPECT_TRUE(rig.prompts.Shown().empty());
    EXPECT_TRUE(form.PendingEdits.Bytes.empty());
    WaitForTree(window);
    EXPECT_EQ(HexCell(window, kTextRaw), "41") << "read again from the file";

    ASSERT_TRUE(form.Undolastsave1->isEnabled());
    rig.prompts.QueueYesNo(true);
    form.Undolastsave1->trigger();
    EXPECT_EQ(ReadWholeFile(path), before);
    WaitForTree(window);
    EXPECT_EQ(HexCell(window, kTextRaw), "CC");
}

TEST(HexPane, CtrlZTakesATypedByteBackAndCtrlShiftZPutsItAgain) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);

    ClickByte(window, kTextRaw + 3);
    QTest::keyClicks(window.Hex->View, QStringLiteral("9"));
    QTest::keyClicks(window.Hex->View, QStringLiteral("0"));
    QTest::keyClicks(window.Hex->View, QStringLiteral("e8"));
    EXPECT_EQ(HexCell(window, kTextRaw + 3), "90");
    EXPECT_EQ(HexCell(window, kTextRaw + 4), "E8");

    // The keys work from the File structure window: one byte each step.
    QTest::keyClick(window.Hex->View, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(HexCell(window, kTextRaw + 4), "CC");
    EXPECT_EQ(HexCell(window, kTextRaw + 3), "90");
    QTest::keyClick(window.Hex->View, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(HexCell(window, kTextRaw + 3), "CC");
    EXPECT_TRUE(form.PendingEdits.Bytes.empty());
    EXPECT_FALSE(form.Savechanges1->isEnabled()) << "nothing left to save";
    QTest::keyClick(window.Hex->View, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(HexCell(window, kTextRaw + 3), "90");
    EXPECT_TRUE(window.Hex->View->Bytes().Pending(kTextRaw + 3));
    EXPECT_TRUE(form.Savechanges1->isEnabled());
    EXPECT_EQ(ReadWholeFile(path), before) << "pending until saved";

    // A typed byte is an edit the window does not drop without asking.
    rig.prompts.QueueYesNo(false);
    form.Reload1->trigger();
    ASSERT_EQ(rig.prompts.Shown().size(), 1U) << "Reload asks first";
    EXPECT_TRUE(window.Hex->View->Bytes().Pending(kTextRaw + 3)) << "No keeps the edit";
}

TEST(HexPane, CopiesTheSelectedBytesAndTheOffset) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TFileStructureWindow& window = OpenStructure(*rig.form1);
    HexView& view = *window.Hex->View;

    window.Tree->setCurrentIndex(window.FieldIndex(*FieldBySetName("Machine")));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "4C 01") << "the row's bytes, as the file holds them";

    // The context menu, on a byte outside the selection: that byte's offset.
    const QRect cell = view.CellRect(kPe + 0x10, false);
    ASSERT_FALSE(cell.isEmpty());
    QContextMenuEvent click(QContextMenuEvent::Mouse, cell.center(), view.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view.viewport(), &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* copyOffset = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == u"Copy &offset") copyOffset = action;
    }
    ASSERT_NE(copyOffset, nullptr);
    copyOffset->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "00000090");
}

TEST(HexPane, ShowsAFileOfGigabytesWithoutReadingIt) {
    // A sparse file: 6 GiB of zeros after the image's bytes.
    TempDir scratch;
    const std::string path = scratch.Path() + "/huge.exe";
    const Bytes image = TwoSectionImage();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    constexpr std::int64_t kSize = std::int64_t{6} << 30;
    std::filesystem::resize_file(path, kSize);
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, OpenMode::ReadOnly));
    TFileStruct summary;
    ReadPeInfo(file, summary);
    ASSERT_EQ(summary.Status, kStatusLoaded);

    HexPane pane;
    pane.resize(700, 500);
    pane.show();
    FileLayoutMap layout = BuildFileLayout(summary, kSize);
    const std::uint64_t readBefore = file.BytesRead();
    pane.SetTarget(&file, summary, layout);
    QTest::keyClick(pane.View, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(pane.CurrentOffset(), kSize - 1);
    EXPECT_FALSE(pane.View->CellRect(kSize - 1, false).isEmpty()) << "scrolled to the last row";
    const QImage picture = pane.View->viewport()->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    pane.SelectBytes(0x100000000ULL, 0x10);
    EXPECT_EQ(pane.Place->text(),
              QStringLiteral("Offset 0000000100000000 \u00B7 overlay \u00B7 16 bytes selected \u00B7 read-only"));
    EXPECT_LT(file.BytesRead() - readBefore, 1U << 20) << "only the pages shown are read";

    // Past 32 GiB a scroll bar cannot count the rows: the view says how far it reaches.
    constexpr std::int64_t kHuge = std::int64_t{40} << 30;
    std::filesystem::resize_file(path, kHuge);
    pane.SetTarget(&file, summary, BuildFileLayout(summary, kHuge));
    QTest::keyClick(pane.View, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(pane.CurrentOffset(), pane.View->ReachableBytes() - 1);
    EXPECT_GE(pane.CurrentOffset(), std::int64_t{32} << 30);
    EXPECT_LT(pane.CurrentOffset(), kHuge - 1);
    EXPECT_TRUE(pane.Place->text().endsWith(QStringLiteral("the view reaches the first 32 GiB")))
        << pane.Place->text().toStdString();
    EXPECT_FALSE(pane.GoTo(QStringLiteral("900000000"), false));
    EXPECT_EQ(pane.Place->text(), QStringLiteral("Go to: the view reaches the first 32 GiB of the file only"));
    EXPECT_LT(file.BytesRead() - readBefore, 1U << 20) << "only the pages shown are read";
}

}  // namespace
