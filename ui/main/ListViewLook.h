#pragma once
// The look every list of the main window shares: a report of columns with
// grid lines, a whole-row selection, read-only rows, a header that does not
// sort, no frame.

#include <QColor>
#include <QString>
#include <Qt>
#include <initializer_list>

class QTreeWidget;
class QTreeWidgetItem;

struct ListColumn {
    QString Title;
    int Width;  // logical pixels; widened when the font needs more
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// Sets up list's columns, text colour and behaviour. Columns wider than a
// few characters grow to fit sampleText (the widest value they show).
void SetUpListView(QTreeWidget& list, std::initializer_list<ListColumn> columns, QColor textColour,
                   const QString& sampleText = {});

// Aligns each cell of a new row like its column's header.
void AlignRowLikeHeader(const QTreeWidget& list, QTreeWidgetItem& row);

// The width list needs to show its first columns (all of them by default)
// and a vertical scroll bar.
int ListViewWidth(const QTreeWidget& list, int columns = -1);
// The height list needs to show rows rows under its header.
int ListViewHeight(const QTreeWidget& list, int rows);
