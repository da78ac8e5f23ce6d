#include "ListViewLook.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "Unit1.h"

namespace {
// Room around a cell's text: the style's item margins on both sides.
constexpr int kCellPadding = 16;
// Room above and below a row's text; the grid line takes the last pixel.
constexpr int kRowMargin = 2;

// Draws each cell as the style does, then a light line along its right and
// bottom edges (and the first column's left edge), so that the cells of a report stand apart in a grid. The
// colour comes from the palette; a style sheet would override the text
// colours the lists and the header boxes set there.
class GridLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect cell = option.rect;
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        if (index.column() == 0)  // closes the grid on the left
            painter->drawLine(cell.topLeft(), cell.bottomLeft());
        painter->restore();
    }

protected:
    // A cell is aligned like its column's heading: a list of 65,535 rows
    // holds no alignment of its own in each of its cells.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(Qt::TextAlignmentRole).isValid()) return;
        const QVariant heading = index.model()->headerData(index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
        if (heading.isValid())
            option->displayAlignment = Qt::Alignment::fromInt(static_cast<Qt::Alignment::Int>(heading.toInt()));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), ListRowHeight(option.font)));
        return size;
    }
};

// Relative luminance of a colour, as WCAG defines it.
double Luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}
}  // namespace

void SetUpListView(QTreeWidget& list, std::initializer_list<ListColumn> columns, QColor textColour,
                   const QString& sampleText) {
    QStringList titles;
    for (const ListColumn& listColumn : columns) titles << listColumn.Title;
    list.setHeaderLabels(titles);
    int column = 0;
    for (const ListColumn& listColumn : columns) list.headerItem()->setTextAlignment(column++, listColumn.Alignment);

    // Column widths follow the font, so 8 hex digits fit at any scaling.
    const QFontMetrics metrics(list.font());
    column = 0;
    for (const ListColumn& listColumn : columns) {
        const int needed = std::max(metrics.horizontalAdvance(listColumn.Title), metrics.horizontalAdvance(sampleText));
        list.setColumnWidth(column, std::max(listColumn.Width, needed + kCellPadding));
        ++column;
    }

    list.setRootIsDecorated(false);
    list.setItemsExpandable(false);
    list.setUniformRowHeights(true);
    list.setAllColumnsShowFocus(true);
    list.setItemDelegate(new GridLineDelegate(&list));
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setSortingEnabled(false);
    list.header()->setSectionsClickable(false);
    list.header()->setSectionsMovable(false);
    list.header()->setStretchLastSection(columns.size() == 1);
    list.setFrameShape(QFrame::NoFrame);
    list.setAcceptDrops(false);

    QPalette palette = list.palette();
    palette.setColor(QPalette::Text, ReadableOn(palette, textColour));
    list.setPalette(palette);
}

int ListViewWidth(const QTreeWidget& list, int columns) {
    const int shown = columns < 0 ? list.columnCount() : std::min(columns, list.columnCount());
    int width = 0;
    for (int column = 0; column < shown; ++column) width += list.columnWidth(column);
    return width + list.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * list.frameWidth();
}

int ListViewHeight(const QTreeWidget& list, int rows) {
    const int rowHeight = ListRowHeight(list.font());
    return list.header()->sizeHint().height() + rows * rowHeight + 2 * list.frameWidth();
}

int ListRowHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    // Glyphs may reach below the descent the font declares (a bold underscore does).
    const int glyphs = std::max(metrics.height(), metrics.boundingRect(QStringLiteral("_gjpqy|")).height());
    return glyphs + 2 * kRowMargin + 1;
}

QString RowText(const QModelIndex& index) {
    if (!index.isValid()) return {};
    QStringList cells;
    const int columns = index.model()->columnCount(index.parent());
    for (int column = 0; column < columns; ++column) cells << index.siblingAtColumn(column).data().toString();
    return cells.join(u'\t');
}

QString SelectedRowText(const QAbstractItemView& view) {
    const QItemSelectionModel* selection = view.selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList{};
    return RowText(rows.isEmpty() ? view.currentIndex() : rows.front());
}

QAction* NewCopyRowAction(QAbstractItemView& view) {
    auto* copy = new QAction(QStringLiteral("&Copy"), &view);
    QObject::connect(copy, &QAction::triggered, &view, [&view] {
        const QString text = SelectedRowText(view);
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
    });
    return copy;
}

double ContrastRatio(const QColor& first, const QColor& second) {
    const double a = Luminance(first);
    const double b = Luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QPalette& palette, const QColor& hue) {
    const QColor base = palette.color(QPalette::Base);
    QColor colour = hue.toHsl();
    if (ContrastRatio(colour, base) >= kMinValueContrast) return hue;
    // Away from the background's lightness, a step at a time, keeping the hue.
    const bool darkBase = base.lightnessF() < palette.color(QPalette::Text).lightnessF();
    const float step = darkBase ? 0.02F : -0.02F;
    float lightness = colour.lightnessF();
    while (ContrastRatio(colour, base) < kMinValueContrast && lightness > 0.0F && lightness < 1.0F) {
        lightness = std::clamp(lightness + step, 0.0F, 1.0F);
        colour.setHslF(colour.hslHueF(), colour.hslSaturationF(), lightness);
    }
    return colour.toRgb();
}

QColor LoadedValueColour(const QPalette& palette) {
    return ReadableOn(palette, QColor::fromRgb(static_cast<QRgb>(kLoadedValueRgb)));
}

QColor ChangedValueColour(const QPalette& palette) {
    return ReadableOn(palette, QColor::fromRgb(static_cast<QRgb>(kChangedValueRgb)));
}
