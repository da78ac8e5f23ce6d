/*
 * Builds one check box per flag-table entry and converts between a flag word and the states of the
 * boxes. boxes_[i] stays paired with flags_[i], so SetValue and Value walk both by the same index,
 * and a box toggled outside SetValue is reported through Changed.
 */
#include "FlagChecklist.h"

#include <QCheckBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "Utiles.h"

namespace {
// Every flag is its own bit of at most 32, so no table has more boxes.
constexpr std::size_t kMaxBoxes = 32;
}  // namespace

FlagChecklist::FlagChecklist(const QString& title, std::span<const FlagEntry> flags, QWidget* parent)
    : QGroupBox(title, parent), flags_(flags.first(std::min(flags.size(), kMaxBoxes))) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(2);
    boxes_.reserve(flags_.size());
    for (const FlagEntry& flag : flags_) {
        auto* box = new QCheckBox(QString::fromUtf8(flag.Caption), this);
        // The format's name of the flag, for readers who know it by that name.
        if (!flag.Name.empty()) {
            box->setToolTip(QStringLiteral("%1 (0x%2)")
                                .arg(QString::fromUtf8(flag.Name), QString::fromStdString(HexText(flag.Value, 4))));
        }
        column->addWidget(box);
        boxes_.push_back(box);
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!settingBoxes_) emit Changed();
        });
    }
}

QCheckBox* FlagChecklist::Box(std::size_t index) const { return index < boxes_.size() ? boxes_[index] : nullptr; }

void FlagChecklist::SetValue(std::uint32_t value) {
    // setChecked emits toggled at once for a box that flips, so the guard must be up for the whole
    // loop; otherwise listeners would read a half-set value.
    settingBoxes_ = true;
    for (std::size_t i = 0; i < boxes_.size(); ++i) boxes_[i]->setChecked((value & flags_[i].Value) != 0);
    settingBoxes_ = false;
}

std::uint32_t FlagChecklist::Value(std::uint32_t keptFrom) const {
    // Sized for the largest table; only the part backed by real boxes is passed on, so it matches
    // flags_ in length.
    std::array<bool, kMaxBoxes> checked{};
    for (std::size_t i = 0; i < boxes_.size(); ++i) checked[i] = boxes_[i]->isChecked();
    return ApplyCheckedFlags(flags_, std::span<const bool>(checked).first(boxes_.size()), keptFrom);
}
