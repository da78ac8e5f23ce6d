// "Recompute checksum": the checksum of the target as the file holds it goes
// into the Checksum box as a pending edit, saved with the others.

#include <QLineEdit>

#include "MainWindowTexts.h"
#include "Prompts.h"
#include "Unit1.h"
#include "read/Overlay.h"

void TForm1::Recomputechecksum1Click() {
    const std::optional<std::uint32_t> computed = ComputeChecksum(TargetFile, PeInfo);
    if (!computed) {
        prompts_.ShowMessage(this, QString::fromLatin1(kErrorTitle),
                             QStringLiteral("Cannot compute the checksum of ") + Edit1->text() +
                                 QStringLiteral(": the file cannot be read whole."),
                             MessageIcon::Error);
        return;
    }
    Edit17->setText(QString::fromStdString(HexText(*computed, 8)));
    Edit17OnExit();
}
