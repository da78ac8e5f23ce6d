#include "HexPane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "HexView.h"
#include "describe/ByteKinds.h"

HexPane::HexPane(QWidget* parent) : QWidget(parent) {
    View = new HexView(this);
    GoToBox = new QLineEdit(this);
    GoToBox->setPlaceholderText(QStringLiteral("hex digits"));
    GoToKind = new QComboBox(this);
    GoToKind->addItems({QStringLiteral("Offset"), QStringLiteral("RVA")});
    Place = new QLabel(this);
    Place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long line is cut rather than widen the window.
    Place->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Place->setMinimumWidth(1);

    auto* goTo = new QHBoxLayout;
    goTo->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("&Go to:"), this);
    label->setBuddy(GoToBox);
    goTo->addWidget(label);
    goTo->addWidget(GoToBox, 1);
    goTo->addWidget(GoToKind);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(goTo);
    layout->addWidget(View, 1);
    layout->addWidget(Place);

    connect(GoToBox, &QLineEdit::returnPressed, this, [this] { GoTo(GoToBox->text(), GoToKind->currentIndex() == 1); });
    connect(View, &HexView::CursorMoved, this, [this](std::int64_t offset) {
        ShowPlace();
        emit ByteChosen(static_cast<std::uint64_t>(offset));
    });
}

void HexPane::SetTarget(BinaryFile* file, const TFileStruct& summary, const FileLayoutMap& layout) {
    summary_ = summary;
    map_ = AddressMap(summary);
    View->Bytes().SetFile(file, static_cast<std::int64_t>(layout.File.Length), ByteKindMap(summary, layout));
    View->BytesReset();
    ShowPlace();
}

void HexPane::Clear() {
    summary_ = TFileStruct{};
    map_ = AddressMap{};
    View->Bytes().Clear();
    View->BytesReset();
    ShowPlace();
}

void HexPane::BytesChanged() { View->BytesChanged(); }

void HexPane::SelectBytes(std::uint64_t offset, std::uint64_t size) {
    const auto fileSize = static_cast<std::uint64_t>(View->Bytes().Size());
    if (offset >= fileSize || size == 0) return;
    const std::uint64_t last = offset + std::min(size, fileSize - offset) - 1;
    View->SelectBytes(static_cast<std::int64_t>(offset), static_cast<std::int64_t>(last));
    ShowPlace();
}

std::optional<std::pair<std::int64_t, std::int64_t>> HexPane::SelectedBytes() const { return View->Selection(); }

std::int64_t HexPane::CurrentOffset() const { return View->Cursor(); }

bool HexPane::GoTo(const QString& typed, bool isRva) {
    const TypedAddress found =
        FindTypedAddress(typed.toStdString(), isRva, map_, static_cast<std::uint64_t>(View->Bytes().Size()));
    if (!found.Offset) {
        Place->setText(QStringLiteral("Go to: ") + QString::fromStdString(found.Problem));
        return false;
    }
    if (*found.Offset >= static_cast<std::uint64_t>(View->ReachableBytes())) {
        Place->setText(QStringLiteral("Go to: the view reaches the first 32 GiB of the file only"));
        return false;
    }
    View->setFocus(Qt::OtherFocusReason);
    View->MoveCursor(static_cast<std::int64_t>(*found.Offset), false, false);
    return true;
}

void HexPane::ShowPlace() {
    const std::int64_t offset = CurrentOffset();
    if (offset < 0 || offset >= View->Bytes().Size()) {
        Place->clear();
        return;
    }
    QString text = QString::fromStdString(
        BytePlaceText(summary_, map_, View->Bytes().Kinds(), static_cast<std::uint64_t>(offset)));
    if (const auto range = SelectedBytes(); range && range->second > range->first)
        text += QStringLiteral(" \u00B7 %1 bytes selected").arg(range->second - range->first + 1);
    // What the view cannot do says so, rather than ignore the keys.
    if (!View->Bytes().Settable()) text += QStringLiteral(" \u00B7 read-only");
    if (View->ReachableBytes() < View->Bytes().Size())
        text += QStringLiteral(" \u00B7 the view reaches the first 32 GiB");
    Place->setText(text);
}
