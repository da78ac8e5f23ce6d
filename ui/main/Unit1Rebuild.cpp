// "PE Rebuilder": the target is rewritten into a compact file from the
// section list as it stands, then read again and the sizes are shown.

#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>
#include <QTreeWidget>

#include "NativePaths.h"
#include "Prompts.h"
#include "RebuildTexts.h"
#include "Unit1.h"
#include "write/SignedFile.h"

namespace {

constexpr const char* kConfirmTitle = "Confirm";

// The user's decimal separator, where one byte can hold it.
char LocaleDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    if (point.size() != 1 || point.front().unicode() > 0x7F) return '.';
    return point.front().toLatin1();
}

}  // namespace

void TForm1::PERebuilder1Click() {
    if (ListView1->topLevelItemCount() == 0) {
        prompts_.ShowMessage(this, QString::fromLatin1(kRebuildErrorTitle), QString::fromLatin1(kRebuildNoSectionsText),
                             MessageIcon::Error);
        return;
    }
    if (!PutBackBeforeWriting()) return;
    const std::vector<SectionRow> rows = SectionListRows();
    const QString path = Edit1->text();
    RebuildQuestions questions;
    questions.FixVirtualSizes = [this] {
        return prompts_.AskYesNo(this, QString::fromLatin1(kConfirmTitle),
                                 QString::fromLatin1(kFixVirtualSizesQuestion));
    };
    questions.KeepOverlay = [this](std::int64_t size) {
        return prompts_.AskYesNo(this, QString::fromLatin1(kConfirmTitle),
                                 QString::fromStdString(KeepOverlayQuestion(size)));
    };
    // Written in place through the window's own handle, which must still
    // be the file that was loaded.
    const Result<RebuildSizes> rebuilt = RebuildTarget(TargetFile, PeInfo, rows, questions);
    CloseTarget();

    // Whatever happened, the window then shows the file as it now is:
    // rebuilt, or as it was. A failure is told first, since a reload that
    // fails too (the target gone) has its own message that follows from it.
    if (!rebuilt) {
        prompts_.ShowMessage(this, QString::fromLatin1(kRebuildErrorTitle),
                             QString::fromLocal8Bit(rebuilt.error().Message), MessageIcon::Error);
        OpenTarget(path);
        return;
    }
    OpenTarget(path);
    const RebuildSizes& sizes = rebuilt.value();
    const std::string report = RebuildReportText(sizes.OldSize, sizes.NewSize, LocaleDecimalSeparator());
    prompts_.ShowMessage(this, QString::fromLatin1(kRebuildStatusTitle), QString::fromLatin1(report),
                         MessageIcon::Information);
    if (sizes.SignatureBroken) {
        statusBar()->showMessage(QString::fromLocal8Bit(SignatureWarning(NativeFromPath(path), false)));
    }
}
