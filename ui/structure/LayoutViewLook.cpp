/*
 * Turns the regions of a layout into what the user sees: their fills, the colour and text of their
 * names, tooltip lines and legend samples. The functions keep no state; each works from the region
 * it is given, with a palette for the theme's colours or a flag that picks file or memory wording.
 * Painting and label colour share the same colour choice, so a name stays readable on its fill.
 */
#include "LayoutViewLook.h"

#include <QBrush>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <array>

#include "io/TextUtils.h"

namespace {

// The Okabe-Ito colours without their vermilion (too close to the overlap
// red) and black: distinct for most colour-blind eyes and in grey.
constexpr std::array<QRgb, 6> kSectionColours{0xE69F00, 0x56B4E9, 0x009E73, 0xF0E442, 0x0072B2, 0xCC79A7};
// Also stands for headers that run past the end, as those regions carry no section index.
const QColor kHeadersColour{0xA8, 0xA8, 0xA8};
const QColor kOverlayColour{0x44, 0x44, 0x44};

// A section keeps its colour in both bars, so its file and memory ranges pair up.
QColor OwnerColour(const LayoutRegion& region) {
    if (region.SectionIndex == kNoSectionIndex) return kHeadersColour;
    // Colours repeat after six sections: index 6 gets the colour of index 0. The table's values
    // have no alpha byte, which this QColor constructor ignores, so the fills are opaque.
    return QColor(kSectionColours[region.SectionIndex % kSectionColours.size()]);
}

// The kinds that PaintRegion draws as a pattern over the palette's base colour.
bool IsHatched(LayoutRegionKind kind) { return kind == LayoutRegionKind::Gap || kind == LayoutRegionKind::BeyondEnd; }

// Counts from 1, so index 0 shows as 1. Check for kNoSectionIndex first, as it is a marker and not
// a position.
QString SectionNumber(const LayoutRegion& region) { return QString::number(region.SectionIndex + 1); }

QString NameOf(const LayoutRegion& region) {
    // Headers are recognised before the name is looked at, so a header part past the end is not
    // taken for a nameless section.
    if (region.Kind == LayoutRegionKind::Headers ||
        (region.Kind == LayoutRegionKind::BeyondEnd && region.SectionIndex == kNoSectionIndex))
        return QStringLiteral("headers");
    if (!region.Name.empty()) return QString::fromStdString(region.Name);
    // A nameless section with index 2 becomes #3.
    return QStringLiteral("#%1").arg(SectionNumber(region));  // a section with an empty name
}

}  // namespace

QString LayoutHex(std::uint64_t value) { return QString::fromStdString(HexText64(value, 8)); }

void PaintRegion(QPainter& painter, const QRect& rect, const LayoutRegion& region, const QPalette& colours) {
    switch (region.Kind) {
        case LayoutRegionKind::Headers:
        case LayoutRegionKind::Section:
            painter.fillRect(rect, OwnerColour(region));
            break;
        case LayoutRegionKind::Overlay:
            painter.fillRect(rect, kOverlayColour);
            break;
        case LayoutRegionKind::Gap:
            // The pattern brush leaves the space between its lines unpainted, so the base colour
            // must go down first.
            painter.fillRect(rect, colours.color(QPalette::Base));
            painter.fillRect(rect, QBrush(colours.color(QPalette::Mid), Qt::BDiagPattern));
            break;
        case LayoutRegionKind::BeyondEnd:
            painter.fillRect(rect, colours.color(QPalette::Base));
            painter.fillRect(rect, QBrush(OwnerColour(region).darker(140), Qt::DiagCrossPattern));
            break;
    }
    QColor edge = colours.color(QPalette::WindowText);
    // A faint line on the left edge parts neighbours of the same colour. A region one pixel wide
    // goes without it, or the line would cover its whole fill.
    edge.setAlpha(90);
    if (rect.width() > 1) painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), edge);
    // Drawn last so that the fill cannot hide it. This leaves the painter's pen and brush changed
    // for whatever is drawn next.
    if (region.Overlaps) {
        painter.setPen(QPen(kOverlapColour, 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size: 10 wide
        // would cover 11 columns and spill into the neighbour.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

QColor LabelColour(const LayoutRegion& region, const QPalette& colours) {
    if (IsHatched(region.Kind)) return colours.color(QPalette::WindowText);
    const QColor fill = region.Kind == LayoutRegionKind::Overlay ? kOverlayColour : OwnerColour(region);
    // Perceived brightness (ITU-R BT.601 weights).
    const int brightness = (299 * fill.red() + 587 * fill.green() + 114 * fill.blue()) / 1000;
    // The headers' grey gives 168, so black text; the overlay's gives 68, so white.
    return brightness > 140 ? QColor(Qt::black) : QColor(Qt::white);
}

QString RegionLabel(const LayoutRegion& region) {
    switch (region.Kind) {
        case LayoutRegionKind::Gap:
            return QStringLiteral("gap");
        case LayoutRegionKind::Overlay:
            return QStringLiteral("overlay");
        default:
            return NameOf(region);
    }
}

QString RegionTitle(const LayoutRegion& region, bool inFile) {
    // Both arguments go in with one call, so a section name that itself contains %2 is left as it
    // is.
    if (region.Kind == LayoutRegionKind::BeyondEnd)
        return QStringLiteral("%1 past the end%2")
            .arg(NameOf(region), inFile ? QString() : QStringLiteral(" of the image"));
    return RegionLabel(region);
}

QStringList RegionDescription(const LayoutRegion& region, bool inFile) {
    QStringList lines;
    switch (region.Kind) {
        case LayoutRegionKind::Headers:
            lines << NameOf(region)
                  << (inFile ? QStringLiteral("Headers, up to Size Of Headers")
                             : QStringLiteral("Headers, Size Of Headers rounded up to the section alignment"));
            break;
        case LayoutRegionKind::Section:
            // The parentheses make the number go into whichever text was chosen, not just the
            // second.
            lines << NameOf(region)
                  << (inFile ? QStringLiteral("Section %1, raw data") : QStringLiteral("Section %1, virtual range"))
                         .arg(SectionNumber(region));
            break;
        case LayoutRegionKind::Gap:
            lines << (inFile ? QStringLiteral("Gap: bytes no header or section claims")
                             : QStringLiteral("Gap: no header or section lies here"));
            break;
        case LayoutRegionKind::Overlay:
            lines << QStringLiteral("Overlay: data after the last section's raw data");
            break;
        case LayoutRegionKind::BeyondEnd: {
            const QString owner = region.SectionIndex == kNoSectionIndex
                                      ? QStringLiteral("headers")
                                      : QStringLiteral("section %1").arg(SectionNumber(region));
            lines << NameOf(region)
                  << (inFile ? QStringLiteral("Past the end of the file (%1)")
                             : QStringLiteral("Past Size Of Image (%1)"))
                         .arg(owner);
            break;
        }
    }
    // These lines follow for every kind; only the word for the start differs between the bars.
    lines << QStringLiteral("Start: %1 (%2)").arg(LayoutHex(region.Start), inFile ? "file offset" : "RVA")
          << QStringLiteral("End: %1").arg(LayoutHex(region.End()))
          << QStringLiteral("Size: %1").arg(LayoutHex(region.Size));
    if (region.Overlaps) lines << QStringLiteral("Overlaps another region");
    return lines;
}

std::vector<LegendEntry> LegendEntries() {
    // Samples carry just what the colours depend on; their name and range mean nothing.
    const auto sample = [](LayoutRegionKind kind, std::size_t section = kNoSectionIndex, bool overlaps = false) {
        LayoutRegion region;
        region.Kind = kind;
        region.SectionIndex = section;
        region.Overlaps = overlaps;
        return region;
    };
    // The overlap sample uses section index 1, so its fill differs from the plain section sample
    // as well as its frame.
    return {
        {QStringLiteral("Headers"), sample(LayoutRegionKind::Headers)},
        {QStringLiteral("Sections"), sample(LayoutRegionKind::Section, 0)},
        {QStringLiteral("Gap"), sample(LayoutRegionKind::Gap)},
        {QStringLiteral("Overlay"), sample(LayoutRegionKind::Overlay)},
        {QStringLiteral("Past the end"), sample(LayoutRegionKind::BeyondEnd)},
        {QStringLiteral("Overlap"), sample(LayoutRegionKind::Section, 1, true)},
    };
}
