#pragma once
// The fourteen header value boxes of "General Info": the rows of the header
// field table that the main window shows, in the order of their boxes, and
// whether a writable target lets the user type into each.

#include <QString>
#include <array>
#include <cstdint>

#include "pe/HeaderFieldTable.h"

class QLineEdit;

inline constexpr int kHeaderBoxCount = 14;
inline constexpr int kImageBaseIndex = 2;
inline constexpr int kCharacteristicsIndex = 12;
inline constexpr int kNumberOfSectionsIndex = 9;
inline constexpr int kSizeOfHeadersIndex = 11;

struct HeaderBoxSpec {
    int Index = 0;  // HeaderFields entry, 1 to 14 (box Edit<Index + 4>)
    const HeaderField* Field = nullptr;
    bool Editable = false;  // Number Of Sections and Characteristics change only through their commands

    // "Entry Point : "
    QString Caption() const {
        return QString::fromLatin1(Field->Label.data(), static_cast<qsizetype>(Field->Label.size())) + " : ";
    }
    bool EightDigits() const { return Field->Pe32.Width == 4; }
    // Hex digits the box shows for a loaded target: the field's width in its
    // layout (a PE32+ image base has 16), the PE32 width where it has none.
    int DigitsFor(const TFileStruct& info) const {
        const FieldLayout& layout = LayoutOf(*Field, info);
        return layout.Exists() && layout.Width > 4 ? DigitsOf(layout) : (EightDigits() ? 8 : 4);
    }
    // The target's layout holds this field (a PE32+ image has no Base Of Data).
    bool ExistsIn(const TFileStruct& info) const { return LayoutOf(*Field, info).Exists(); }
    // The file ends before this field's bytes: it has no value to show.
    bool MissingIn(const TFileStruct& info) const { return info.FieldMissing[IndexOfField(*Field)]; }
};

inline constexpr std::array<HeaderBoxSpec, kHeaderBoxCount> kHeaderBoxes = [] {
    std::array<HeaderBoxSpec, kHeaderBoxCount> boxes{};
    for (const HeaderField& field : kHeaderFields) {
        if (field.Box == 0) continue;
        const int index = field.Box;
        boxes[static_cast<std::size_t>(index - 1)] = {
            index, &field, index != kNumberOfSectionsIndex && index != kCharacteristicsIndex};
    }
    return boxes;
}();

// The loaded value of HeaderFields entry index (1 to 14) in a summary.
std::uint32_t LoadedHeaderValue(const TFileStruct& info, int index);

// Shows a loaded field in its box: its hex digits; nothing for a field the
// layout lacks (a PE32+ image has no Base Of Data) or the file does not hold,
// the latter with a tooltip that says why.
void ShowLoadedValue(QLineEdit& box, const HeaderBoxSpec& row, const TFileStruct& info);

// Fits a header box to digits hex digits: its longest text and its width.
void FitHeaderBox(QLineEdit& box, int digits);
