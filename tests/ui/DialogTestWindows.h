#pragma once
// The windows a dialog test drives: a main window with scripted prompts and a
// registry in a temporary file, the four dialogs over it, and a target built
// in memory and loaded the way the program loads one.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "FakePrompts.h"
#include "PeBuilder.h"
#include "RegistryStore.h"
#include "TypingHelpers.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"

struct DialogWindows {
    FakePrompts prompts;
    TempDir scratch;
    RegistryStore registry{QString::fromStdString(scratch.FilePath("registry.json"))};
    TempFile target;
    // Dialogs after the windows they refer to, so they go first.
    std::unique_ptr<TForm1> form1 = std::make_unique<TForm1>(prompts, registry, QStringLiteral("\"/usr/bin/brantle\""));
    std::unique_ptr<TForm2> form2 = std::make_unique<TForm2>(*form1);
    std::unique_ptr<TForm4> form4 = std::make_unique<TForm4>(*form1);
    std::unique_ptr<TForm5> form5 = std::make_unique<TForm5>(*form1);
    std::unique_ptr<TForm6> form6 = std::make_unique<TForm6>(*form5);

    DialogWindows() {
        form1->SetDialogs(form2.get(), nullptr, form4.get(), form5.get(), form6.get());
        form5->SetFlagsDialog(form6.get());
        // The main window starts up when first shown (with no target named);
        // a dialog's return shows it, so it must not happen after a load.
        form1->show();
        QTest::qWait(0);
    }

    // Writes image to a temporary file and opens it in the main window.
    void Load(const Bytes& image) {
        target = WriteTempFile(image);
        form1->OpenTarget(QString::fromStdString(target.Path));
        ASSERT_TRUE(form1->FileLoaded) << "the test image did not load";
    }
};

// An image with sections of the given flags named .text, .rdata, .data ...
inline Bytes ImageWithSections(std::size_t count, std::uint16_t characteristics = 0x0102) {
    static const char* const kNames[] = {".text", ".rdata", ".data", ".rsrc", ".reloc"};
    static const std::uint32_t kFlags[] = {0x60000020, 0x40000040, 0xC0000040, 0x40000040, 0x42000040};
    PeImageBuilder builder;
    builder.Header().Characteristics = characteristics;
    for (std::size_t i = 0; i < count && i < 5; ++i) {
        const auto step = static_cast<std::uint32_t>(i);
        builder.AddSection(kNames[i], 0x1000, 0x1000 * (step + 1), 0x200, 0x400 + 0x200 * step, kFlags[i]);
    }
    return builder.Build();
}

// Waits until window is the active window, so focus moves deliver events.
inline void ActivateForFocus(QWidget& window) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << window.windowTitle().toStdString() << " never became active";
}

// Numbers (from 1) of the checked boxes among count boxes.
template <typename Form>
std::vector<int> CheckedBoxes(const Form& form, int count) {
    std::vector<int> checked;
    for (int number = 1; number <= count; ++number) {
        if (form.FlagBox(number)->isChecked()) checked.push_back(number);
    }
    return checked;
}

inline QStringList RowTexts(const QTreeWidgetItem* row) {
    QStringList texts;
    for (int column = 0; column < 6; ++column) texts << row->text(column);
    return texts;
}

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
