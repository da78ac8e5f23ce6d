#pragma once
// How the layout picture draws and names its regions: colours by kind (the
// sections in a palette that colour-blind eyes can tell apart), hatching for
// gaps and for what runs past the end, and the texts of labels and tooltips.

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "describe/FileLayout.h"

class QPainter;
class QPalette;

inline const QColor kOverlapColour{0xD0, 0x00, 0x00};

// Hex digits, at least eight, more when the value needs them.
QString LayoutHex(std::uint64_t value);

// Fills rect as region's kind and section say, with a thin edge on its left
// so that neighbours of one colour stand apart, and a red outline when the
// region overlaps another.
void PaintRegion(QPainter& painter, const QRect& rect, const LayoutRegion& region, const QPalette& colours);
// A colour that reads on the region's fill.
QColor LabelColour(const LayoutRegion& region, const QPalette& colours);

// The short text drawn inside a region.
QString RegionLabel(const LayoutRegion& region);
// The region's name in a list: ".text", "headers", "gap", ".data past the end".
QString RegionTitle(const LayoutRegion& region, bool inFile);
// The tooltip's lines: name, kind, start, end and size, and whether it overlaps.
QStringList RegionDescription(const LayoutRegion& region, bool inFile);

struct LegendEntry {
    QString Text;
    LayoutRegion Sample;  // drawn as its swatch
};
std::vector<LegendEntry> LegendEntries();
