// The loaded file's hashes: each section's MD5 and entropy in the section
// list, and "Copy hashes". A worker computes them after the load; they
// describe the file as it is on disk, not the edits pending over it.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include "HashLoader.h"
#include "MainWindowTexts.h"
#include "Prompts.h"
#include "Unit1.h"
#include "describe/TriageNodes.h"

namespace {

constexpr int kMd5Column = 6;
constexpr int kEntropyColumn = 7;

}  // namespace

void TForm1::DropHashes() {
    hashLoader_->Drop();
    hashes_.reset();
    Copyhashes1->setEnabled(false);
}

void TForm1::HashesComputed() {
    std::optional<TargetHashes> computed = hashLoader_->TakeResult();
    // Out of memory: the columns stay empty and there is nothing to copy.
    if (!computed || !FileLoaded) return;
    hashes_ = std::make_unique<TargetHashes>(std::move(*computed));
    Copyhashes1->setEnabled(true);
    ShowSectionDigests();
}

void TForm1::ShowSectionDigests() {
    const int rows = ListView1->topLevelItemCount();
    const std::vector<std::optional<std::size_t>> loadedSections =
        hashes_ ? Values.LoadedSections(PeInfo) : std::vector<std::optional<std::size_t>>{};
    for (int row = 0; row < rows; ++row) {
        QString md5, entropy, tip;
        if (hashes_) {
            const auto at = static_cast<std::size_t>(row);
            const std::optional<std::size_t> loaded = at < loadedSections.size() ? loadedSections[at] : std::nullopt;
            const auto& digests = hashes_->Sections.Sections;
            if (!loaded) {
                tip = QStringLiteral(
                    "The row's raw data changed since the load: its MD5 and entropy show once it is saved.");
            } else if (*loaded < digests.size() && digests[*loaded]) {
                md5 = QString::fromStdString(digests[*loaded]->Md5);
                entropy = QString::fromStdString(EntropyText(digests[*loaded]->Entropy));
            } else {
                md5 = QStringLiteral("not computed");
                const std::string note = SectionDigestsNote(hashes_->Sections);
                tip = note.empty() ? QStringLiteral("The section's raw data could not be read.")
                                   : QString::fromStdString(note);
            }
        }
        QTreeWidgetItem* item = ListView1->topLevelItem(row);
        item->setText(kMd5Column, md5);
        item->setText(kEntropyColumn, entropy);
        // Most rows have no tip: a list of 65,535 rows keeps none for them.
        for (const int column : {kMd5Column, kEntropyColumn}) {
            if (!tip.isEmpty() || !item->toolTip(column).isEmpty()) item->setToolTip(column, tip);
        }
    }
}

void TForm1::Copyhashes1Click() {
    if (!FileLoaded || !hashes_) return;
    if (hashes_->Text.empty()) {
        prompts_.ShowMessage(this, QString::fromLatin1(kProgramTitle),
                             QStringLiteral("No hash of ") + Edit1->text() +
                                 QStringLiteral(" could be computed: the file is too large or cannot be read whole."),
                             MessageIcon::Information);
        return;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(hashes_->Text));
}
