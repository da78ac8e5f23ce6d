#include "ListViewLook.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>

namespace {
// Room around a cell's text: the style's item margins on both sides.
constexpr int kCellPadding = 16;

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
};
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
    palette.setColor(QPalette::Text, textColour);
    list.setPalette(palette);
}

void AlignRowLikeHeader(const QTreeWidget& list, QTreeWidgetItem& row) {
    const QTreeWidgetItem* header = list.headerItem();
    for (int column = 0; column < list.columnCount(); ++column)
        row.setTextAlignment(column,
                             Qt::Alignment::fromInt(static_cast<Qt::Alignment::Int>(header->textAlignment(column))));
}

int ListViewWidth(const QTreeWidget& list, int columns) {
    const int shown = columns < 0 ? list.columnCount() : std::min(columns, list.columnCount());
    int width = 0;
    for (int column = 0; column < shown; ++column) width += list.columnWidth(column);
    return width + list.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * list.frameWidth();
}

int ListViewHeight(const QTreeWidget& list, int rows) {
    const int rowHeight = QFontMetrics(list.font()).height() + 4;
    return list.header()->sizeHint().height() + rows * rowHeight + 2 * list.frameWidth();
}
