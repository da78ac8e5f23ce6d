#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "Prompts.h"

namespace {

const QString kOpenFilter = QStringLiteral("Executables (.exe)|*.exe*|Dynamic Link Libraries (.dll)|*.dll*");
const QString kSaveFilter = QStringLiteral("Text files (.txt)|*.txt*");

// Names and patterns alternate between the pipes, and an entry without a pattern is dropped. In
// A|*.a|B||C|*.c the pattern of B is empty, so B goes but still uses up its pair, and C keeps *.c.
// An empty name is replaced by its pattern, and a semicolon between patterns becomes the space
// that Qt expects.
TEST(QtFilterFromPipesTest, ConvertsEveryEntry) {
    const struct {
        QString pipes;
        QString qt;
    } cases[] = {
        {kOpenFilter, QStringLiteral("Executables (.exe) (*.exe*);;Dynamic Link Libraries (.dll) (*.dll*)")},
        {kSaveFilter, QStringLiteral("Text files (.txt) (*.txt*)")},
        {QStringLiteral("Programs|*.exe;*.com"), QStringLiteral("Programs (*.exe *.com)")},
        {QStringLiteral("|*.exe"), QStringLiteral("*.exe (*.exe)")},
        {QStringLiteral("Name without pattern"), QString()},
        {QStringLiteral("A|*.a|B"), QStringLiteral("A (*.a)")},
        {QStringLiteral("A|*.a|B||C|*.c"), QStringLiteral("A (*.a);;C (*.c)")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipes.toStdString());
        EXPECT_EQ(QtFilterFromPipes(c.pipes).toStdString(), c.qt.toStdString());
    }
}

// A carriage return followed by a line feed counts as one break, so that pair must not be treated
// as two separate characters. Returns standing alone count one each: a, CR, CR, b, CR becomes a,
// two line feeds, b and a final line feed.
TEST(MessageTextForDisplayTest, LoneCarriageReturnsBreakLines) {
    const struct {
        QString program;
        QString shown;
    } cases[] = {
        {QStringLiteral("Old filesize ... 4096 bytes\rNew filesize ... 2048 bytes\rMinimizing ratio ... 50%"),
         QStringLiteral("Old filesize ... 4096 bytes\nNew filesize ... 2048 bytes\nMinimizing ratio ... 50%")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\r\rb\r"), QStringLiteral("a\n\nb\n")},
        {QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("one line"), QStringLiteral("one line")},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageTextForDisplay(c.program).toStdString(), c.shown.toStdString());
}

// Acts on the first modal window of type Dialog that the code under test
// opens while this object lives.
template <class Dialog>
class ModalResponder {
public:
    // The timer is a member and also the context of the connection, so the callback, which
    // captures this, cannot fire after the responder is gone.
    explicit ModalResponder(std::function<void(Dialog*)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            // The cast gives null both while no modal window is open and when the open one has
            // another type; the timer then simply tries again at its next tick.
            if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                // Stopped before acting, since the action may process events, and another tick
                // would then answer the dialog a second time.
                timer_.stop();
                acted_ = true;
                act_(dialog);
            }
        });
        // A tick needs a running event loop, so the action waits until the prompt enters its modal
        // loop.
        timer_.start(10);
    }
    // While this is false, variables that the action fills still hold their start values, so tests
    // check it before they compare them.
    bool Acted() const { return acted_; }

private:
    std::function<void(Dialog*)> act_;
    QTimer timer_;
    bool acted_ = false;
};

TEST(QtPromptsTest, MessageBoxShowsLinesAsPlainTextWithIconAndOkButton) {
    QtPrompts prompts;
    QString title;
    QString text;
    // The start values from here on differ from the expected ones, so a property that was not read
    // cannot pass by chance.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    qsizetype buttons = 0;
    ModalResponder<QMessageBox> responder([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        format = box->textFormat();
        buttons = box->buttons().size();
        box->button(QMessageBox::Ok)->click();
    });

    // The tags must appear literally, which needs the plain text format, and the lone carriage
    // return must arrive as a line feed.
    prompts.ShowMessage(nullptr, QStringLiteral("Error !!"), QStringLiteral("C:<b>x</b>\rsecond"), MessageIcon::Error);

    ASSERT_TRUE(responder.Acted());
    EXPECT_EQ(title, QStringLiteral("Error !!"));
    EXPECT_EQ(text, QStringLiteral("C:<b>x</b>\nsecond"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(buttons, 1);
}

// Leaving the question by Escape or by closing the window counts as No, while Return presses the
// default button, Yes.
TEST(QtPromptsTest, YesNoQuestionDefaultsToYesAndEscapeAnswersNo) {
    const struct {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        bool expected;
    } cases[] = {
        {"Return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, true},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
        {"window closed", [](QMessageBox* box) { box->close(); }, false},
        {"No clicked", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtPrompts prompts;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool yesIsDefault = false;
        ModalResponder<QMessageBox> responder([&](QMessageBox* box) {
            icon = box->icon();
            buttons = box->standardButtons();
            // defaultButton() returns a QPushButton and button() a QAbstractButton; the cast
            // brings both to one type for the comparison.
            yesIsDefault = static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
            c.answer(box);
        });

        const bool yes = prompts.AskYesNo(nullptr, QStringLiteral("Confirm"), QStringLiteral("Check them?"));

        ASSERT_TRUE(responder.Acted());
        EXPECT_EQ(yes, c.expected);
        EXPECT_EQ(icon, QMessageBox::Question);
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(yesIsDefault);
    }
}

TEST(QtPromptsTest, QuestionWithButtonsShowsThemInOrderAndAnswersTheChosenIndex) {
    const QStringList labels{QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")};
    const struct {
        const char* name;
        int defaultIndex;
        std::function<void(QMessageBox*)> answer;
        int expected;
    } cases[] = {
        {"Return on the default", 2, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, 2},
        {"Return on another default", 0, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, 0},
        {"Escape", 0, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 2},
        {"window closed", 0, [](QMessageBox* box) { box->close(); }, 2},
        {"middle button clicked", 2, [](QMessageBox* box) { box->buttons()[1]->click(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtPrompts prompts;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        QStringList shownLabels;
        QString defaultLabel;
        ModalResponder<QMessageBox> responder([&](QMessageBox* box) {
            icon = box->icon();
            format = box->textFormat();
            text = box->text();
            // Left to right as the button box lays them out.
            QList<QAbstractButton*> buttons = box->buttons();
            // Sorting by x position compares the order the user sees, which the order of buttons()
            // need not match.
            std::sort(buttons.begin(), buttons.end(),
                      [](const QAbstractButton* a, const QAbstractButton* b) { return a->x() < b->x(); });
            for (const QAbstractButton* button : buttons) shownLabels << button->text();
            // With no default button the label stays empty, and the comparison after the call
            // fails instead of a null pointer being used here.
            if (box->defaultButton() != nullptr) defaultLabel = box->defaultButton()->text();
            c.answer(box);
        });

        // The last argument, 2, is the index answered when the box is left without a choice:
        // Escape gives 2 even when the default index is 0. The default index decides which button
        // Return presses.
        const int chosen = prompts.AskChoice(nullptr, QStringLiteral("Brantle"), QStringLiteral("Save <a.exe>?\rNow"),
                                             labels, c.defaultIndex, 2);

        ASSERT_TRUE(responder.Acted());
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(icon, QMessageBox::Question);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(text, QStringLiteral("Save <a.exe>?\nNow"));
        EXPECT_EQ(shownLabels.join(u'|').toStdString(), labels.join(u'|').toStdString());
        EXPECT_EQ(defaultLabel.toStdString(), labels[c.defaultIndex].toStdString());
    }
}

TEST(QtPromptsTest, OpenDialogOffersTheConvertedFiltersAndCancelGivesNothing) {
    QtPrompts prompts;
    QString title;
    QStringList filters;
    // Only a start value that differs from the expected ExistingFile.
    QFileDialog::FileMode mode = QFileDialog::Directory;
    ModalResponder<QFileDialog> responder([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        dialog->reject();
    });

    const auto chosen = prompts.ChooseOpenFile(nullptr, QStringLiteral("Choose target file ..."), kOpenFilter);

    ASSERT_TRUE(responder.Acted());
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(title, QStringLiteral("Choose target file ..."));
    // Qt splits the converted string at the double semicolon, so the two entries come back as
    // separate filters.
    EXPECT_EQ(filters, QStringList({QStringLiteral("Executables (.exe) (*.exe*)"),
                                    QStringLiteral("Dynamic Link Libraries (.dll) (*.dll*)")}));
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
}

// The names the open dialog lists in folder under its first filter.
QStringList NamesListed(const QString& folder, const QString& filter) {
    QtPrompts prompts;
    QStringList listed;
    QString shownFilter;
    ModalResponder<QFileDialog> responder([&](QFileDialog* dialog) {
        // The desktops' own dialogs would match the patterns in their case only.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        dialog->setDirectory(folder);
        shownFilter = dialog->selectedNameFilter();
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        if (list == nullptr) {
            ADD_FAILURE() << "the dialog has no list of files";
            dialog->reject();
            return;
        }
        // The folder is read on a thread of the dialog's own.
        EXPECT_TRUE(QTest::qWaitFor([list] { return list->model()->rowCount(list->rootIndex()) >= 4; }, 3000));
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            listed << list->model()->index(row, 0, list->rootIndex()).data().toString();
        dialog->reject();
    });
    prompts.ChooseOpenFile(nullptr, QStringLiteral("Choose target file ..."), filter);
    EXPECT_TRUE(responder.Acted());
    EXPECT_EQ(shownFilter, QtFilterFromPipes(filter).split(QStringLiteral(";;")).first()) << "the text as given";
    listed.sort();
    return listed;
}

TEST(QtPromptsTest, OpenDialogFiltersMatchNamesInAnyCase) {
    QTemporaryDir dir;
    for (const char* name : {"7ZA.EXE", "Setup.Exe", "lower.dll", "KERNEL32.DLL", "notes.txt", "README"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(NamesListed(dir.path(), QStringLiteral("PE files|*.exe;*.dll|All files|*")),
              QStringList({QStringLiteral("7ZA.EXE"), QStringLiteral("KERNEL32.DLL"), QStringLiteral("Setup.Exe"),
                           QStringLiteral("lower.dll")}));
}

TEST(QtPromptsTest, SaveDialogTakesAnExistingFileWithoutAsking) {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("report.txt"));
    {
        // The scope closes the file, so it is on disk before the dialog opens. Its content plays
        // no part.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QtPrompts prompts;
    bool confirmsOverwrite = true;
    ModalResponder<QFileDialog> chooser([&](QFileDialog* dialog) {
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // selectFile() on a shown dialog may leave the name box empty while
        // the folder is still being read; typing the name is what a user does.
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Without the name box the dialog must still be rejected, because ChooseSaveFile() returns
        // only after its modal loop has ended.
        if (nameBox == nullptr) {
            ADD_FAILURE() << "the dialog has no file name box";
            dialog->reject();
            return;
        }
        nameBox->setText(existing);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides its accept()
    });
    // Should the dialog ask after all, answer Yes so that the test ends at once.
    ModalResponder<QMessageBox> overwriteQuestion([](QMessageBox* box) {
        // A box without a Yes button is rejected instead, so that it cannot keep the modal loop
        // running.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
            yes->click();
        else
            box->reject();
    });

    // Both responders poll during this one call, each for its own dialog type. An overwrite
    // question would still be answered although the chooser has stopped its timer by then.
    const auto chosen = prompts.ChooseSaveFile(nullptr, QStringLiteral("Chosse text file name ..."), kSaveFilter);

    ASSERT_TRUE(chooser.Acted());
    EXPECT_FALSE(overwriteQuestion.Acted());
    EXPECT_FALSE(confirmsOverwrite);
    // The substitute text makes a cancelled dialog fail the comparison readably instead of reading
    // an empty optional.
    EXPECT_EQ(chosen.value_or(QStringLiteral("<cancelled>")).toStdString(), existing.toStdString());
}

}  // namespace
