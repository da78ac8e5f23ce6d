// "Export/Save info to a text file": the report of the target as loaded,
// written to a file the user names.

#include <QFile>

#include "MainWindowTexts.h"
#include "NativePaths.h"
#include "Prompts.h"
#include "Unit1.h"
#include "write/ReportDestination.h"

namespace {

constexpr const char* kExportDialogTitle = "Chosse text file name ...";
constexpr const char* kExportDialogFilter = "Text files (.txt)|*.txt*";
// Always appended, even to a name that already ends in it.
constexpr const char* kReportExtension = ".txt";

}  // namespace

void TForm1::Export1Click() {
    const std::optional<QString> chosen = prompts_.ChooseSaveFile(this, QString::fromLatin1(kExportDialogTitle),
                                                                  QString::fromLatin1(kExportDialogFilter));
    if (!chosen) return;

    // From the summary and imports of the last load, not from the boxes:
    // unsaved edits are not part of the file yet.
    const std::string report = JoinReportText(BuildReportLines(PeInfo, ImportList));
    const QString outputPath = *chosen + QString::fromLatin1(kReportExtension);
    // An existing report is replaced without a question, and never left
    // half-written; the target itself, or any other PE image, never is.
    const Result<std::string> destination = ReportDestination(NativeFromPath(outputPath), PeInfo.Identity);
    const Status written =
        destination ? ReplaceFileAtomically(destination.value(), report) : Status(destination.error());
    if (!written)
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle), QString::fromLocal8Bit(written.error().Message),
                             MessageIcon::Error);
}
