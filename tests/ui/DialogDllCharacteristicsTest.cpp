// The DllCharacteristics flags dialog, opened over a window of its own: the
// boxes it checks, the value it reports on OK, and that Cancel, Escape and the
// close button report nothing.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cstdint>
#include <vector>

#include "DllCharacteristicsDialog.h"
#include "FlagChecklist.h"
#include "io/TextUtils.h"

namespace {

const std::vector<int> kAllBoxes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The window the dialog is opened over, with a button that counts its presses.
struct OverWindow {
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("Press"), &window);
    int presses = 0;

    OverWindow() {
        QObject::connect(button, &QPushButton::clicked, [this] { ++presses; });
        window.resize(400, 300);
        button->setGeometry(20, 20, 120, 40);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A click as the window system delivers it, so a modal window can block it.
    void ClickButton() {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(&window, button->rect().center()));
    }
};

// Numbers (from 1) of the checked boxes.
std::vector<int> CheckedBoxes(const TDllCharacteristicsDialog& dialog) {
    std::vector<int> checked;
    const auto boxes = dialog.Flags->Boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i]->isChecked()) checked.push_back(static_cast<int>(i) + 1);
    }
    return checked;
}

void Click(TDllCharacteristicsDialog& dialog, const std::vector<int>& numbers) {
    for (int number : numbers) dialog.Flags->Box(static_cast<std::size_t>(number - 1))->click();
}

QString FourDigits(std::uint32_t value) { return QString::fromStdString(HexText(value, 4)); }

TEST(DllCharacteristicsDialogTest, OpeningChecksTheBoxesOfTheValue) {
    struct Case {
        std::uint16_t value;
        std::vector<int> checked;
    };
    const Case cases[] = {
        {0x8160, {1, 2, 4, 11}},  // high entropy VA, dynamic base, NX, terminal server aware
        {0x4140, {2, 4, 10}},
        {0x001F, {}},  // reserved bits have no box
        {0x0000, {}},
        {0xFFFF, kAllBoxes},
    };
    OverWindow over;
    TDllCharacteristicsDialog dialog;
    // One dialog for every case: each opening sets every box, whatever the last one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(HexText(c.value, 4));
        dialog.Open(c.value, &over.window);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(CheckedBoxes(dialog), c.checked);
        EXPECT_EQ(dialog.ValueLabel->text(), FourDigits(c.value));
        dialog.CancelButton->click();
    }
}

TEST(DllCharacteristicsDialogTest, OkReportsTheBoxesAndKeepsTheReservedBits) {
    struct Case {
        const char* what;
        std::uint16_t opening;
        std::vector<int> clicks;
        std::uint16_t accepted;
    };
    const Case cases[] = {
        {"clearing dynamic base", 0x8160, {2}, 0x8120},
        {"clearing dynamic base with reserved bits set", 0x816F, {2}, 0x812F},
        {"OK at once", 0x8161, {}, 0x8161},
        {"a box ticked and cleared again", 0x0141, {5, 5}, 0x0141},
        {"every box cleared", 0xFFFF, kAllBoxes, 0x001F},
        {"every box ticked", 0x0000, kAllBoxes, 0xFFE0},
        {"NX and Control Flow Guard ticked", 0x0040, {4, 10}, 0x4140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverWindow over;
        TDllCharacteristicsDialog dialog;
        QSignalSpy accepted(&dialog, &TDllCharacteristicsDialog::Accepted);
        dialog.Open(c.opening, &over.window);
        Click(dialog, c.clicks);
        EXPECT_EQ(dialog.ValueLabel->text(), FourDigits(c.accepted)) << "shown as the boxes change";
        dialog.OkButton->click();

        EXPECT_FALSE(dialog.isVisible());
        ASSERT_EQ(accepted.count(), 1);
        EXPECT_EQ(accepted.at(0).at(0).value<std::uint16_t>(), c.accepted);
    }
}

TEST(DllCharacteristicsDialogTest, CancelEscapeAndTheCloseButtonReportNothing) {
    struct Case {
        const char* path;
        void (*close)(TDllCharacteristicsDialog&);
    };
    const Case cases[] = {
        {"Cancel", [](TDllCharacteristicsDialog& dialog) { dialog.CancelButton->click(); }},
        {"Escape", [](TDllCharacteristicsDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"close button", [](TDllCharacteristicsDialog& dialog) { dialog.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OverWindow over;
        TDllCharacteristicsDialog dialog;
        QSignalSpy accepted(&dialog, &TDllCharacteristicsDialog::Accepted);
        dialog.Open(0x8160, &over.window);
        // qWaitForWindowActive counts a window as active when its transient parent is: wait for the dialog itself.
        ASSERT_TRUE(QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == &dialog; }, 2000));
        Click(dialog, {1, 2, 3});
        c.close(dialog);

        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(accepted.count(), 0);

        // The next opening starts from the value it is given, not from the boxes left behind.
        dialog.Open(0x8160, &over.window);
        EXPECT_EQ(CheckedBoxes(dialog), std::vector<int>({1, 2, 4, 11}));
        EXPECT_EQ(dialog.ValueLabel->text(), "8160");
    }
}

TEST(DllCharacteristicsDialogTest, BlocksOnlyTheWindowItIsOpenedOverUntilItCloses) {
    OverWindow over;
    OverWindow other;
    TDllCharacteristicsDialog dialog;
    dialog.Open(0x8160, &over.window);
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    ASSERT_NE(dialog.windowHandle(), nullptr);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), over.window.windowHandle());

    over.ClickButton();
    other.ClickButton();
    EXPECT_EQ(over.presses, 0) << "the window below is blocked while the dialog is open";
    EXPECT_EQ(other.presses, 1) << "other windows are not";

    dialog.CancelButton->click();
    over.ClickButton();
    EXPECT_EQ(over.presses, 1);
}

TEST(DllCharacteristicsDialogTest, BoxesSayWhatTheFlagIsAndNameTheConstant) {
    TDllCharacteristicsDialog dialog;
    const QCheckBox* dynamicBase = dialog.Flags->Box(1);
    ASSERT_NE(dynamicBase, nullptr);
    EXPECT_EQ(dynamicBase->text(), "Dynamic base (ASLR)");
    EXPECT_EQ(dynamicBase->toolTip(), "DYNAMIC_BASE (0x0040)");
    EXPECT_EQ(dialog.Flags->Box(3)->text(), "NX compatible (DEP)");
    EXPECT_EQ(dialog.Flags->Box(11), nullptr);
}

}  // namespace
