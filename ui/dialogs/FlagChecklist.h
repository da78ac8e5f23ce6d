#pragma once
// The part the flag dialogs share: a group of check boxes in one column, one
// per entry of a flag table, and the value they stand for. The dialogs keep
// where the value comes from and where it goes.

#include <QGroupBox>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pe/FlagTables.h"

class QCheckBox;

class FlagChecklist final : public QGroupBox {
    Q_OBJECT
public:
    // The table must outlive the checklist (the tables are constants).
    FlagChecklist(const QString& title, std::span<const FlagEntry> flags, QWidget* parent);

    // The box of flags[index], nullptr past the end.
    QCheckBox* Box(std::size_t index) const;
    std::span<QCheckBox* const> Boxes() const { return boxes_; }

    // Checks exactly the boxes whose flags are set in value. Changed is not
    // emitted for these changes.
    void SetValue(std::uint32_t value);
    // Unchecks every box, without emitting Changed.
    void Clear() { SetValue(0); }
    // The flags of the checked boxes, with every bit that has no box as it
    // is in keptFrom (the value the dialog opened with).
    std::uint32_t Value(std::uint32_t keptFrom) const;

signals:
    // A box changed state other than through SetValue or Clear.
    void Changed();

private:
    std::span<const FlagEntry> flags_;
    std::vector<QCheckBox*> boxes_;
    bool settingBoxes_ = false;
};
