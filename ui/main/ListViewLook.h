#pragma once
// The look every list of the main window shares: a report of columns with
// grid lines, a whole-row selection, read-only rows, a header that does not
// sort, no frame.

#include <QColor>
#include <QString>
#include <Qt>
#include <initializer_list>

class QAbstractItemView;
class QAction;
class QFont;
class QModelIndex;
class QPalette;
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

// The width list needs to show its first columns (all of them by default)
// and a vertical scroll bar.
int ListViewWidth(const QTreeWidget& list, int columns = -1);
// The height list needs to show rows rows under its header.
int ListViewHeight(const QTreeWidget& list, int rows);

// The height of a list row in font: the font's whole height, descent
// included (an underscore sits at the very bottom), with room above and
// below so that the grid line under a row never covers its text.
int ListRowHeight(const QFont& font);

// The text of index's row: its cells from the first column on, separated by tabs.
QString RowText(const QModelIndex& index);
// The row view has selected (its current row when none is), as RowText;
// empty when there is none.
QString SelectedRowText(const QAbstractItemView& view);
// "Copy": puts view's selected row on the clipboard. Owned by view.
QAction* NewCopyRowAction(QAbstractItemView& view);

// The least contrast a coloured value keeps against the list's background:
// that of pure red on white.
inline constexpr double kMinValueContrast = 3.5;
// WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& first, const QColor& second);
// hue at a lightness that reads on palette's Base: as it is where it already
// does, otherwise darker on a light background and lighter on a dark one.
QColor ReadableOn(const QPalette& palette, const QColor& hue);
// The colours of values as loaded (red) and changed but not yet saved (green).
QColor LoadedValueColour(const QPalette& palette);
QColor ChangedValueColour(const QPalette& palette);
