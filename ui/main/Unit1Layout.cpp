// The main window's controls and menus, laid out by Qt's layouts so that the
// window stays tidy at any font size and scaling; the lists take the room of
// a larger window.

#include <QAction>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "HeaderBoxes.h"
#include "ListViewLook.h"
#include "MainWindowTexts.h"
#include "Unit1.h"

namespace {

const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kOlive(0x80, 0x80, 0x00);
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kCountBlue(0x00, 0x00, 0xFF);

constexpr int kSectionColumnWidth = 70;
constexpr int kDllColumnWidth = 150;
constexpr int kFunctionColumnWidth = 200;
constexpr int kSectionRowsShown = 7;
// Name to Flags; MD5 and Entropy follow.
constexpr int kSectionTableColumns = 6;
constexpr int kDigestCellPadding = 16;
constexpr int kImportRowsShown = 7;

void MakeBold(QWidget& widget) {
    QFont font = widget.font();
    font.setBold(true);
    widget.setFont(font);
}

// A label whose text is a count, in blue bold: the blue at a lightness that
// reads on the window's background, light or dark.
QLabel* NewCountLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    MakeBold(*label);
    QPalette palette = label->palette();
    QPalette behind = palette;
    behind.setColor(QPalette::Base, palette.color(QPalette::Window));
    behind.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    palette.setColor(QPalette::WindowText, ReadableOn(behind, kCountBlue));
    label->setPalette(palette);
    return label;
}

// A header value box: bold, wide enough for eight hex digits and a cursor.
QLineEdit* NewHeaderBox(QWidget* parent, const HeaderBoxSpec& boxRow) {
    auto* box = new QLineEdit(parent);
    MakeBold(*box);
    FitHeaderBox(*box, boxRow.EightDigits() ? 8 : 4);
    box->setAcceptDrops(false);  // a dropped file opens as a target instead
    TForm1::SetBoxColour(box, kLoadedValueRgb);
    return box;
}

// The platform's keys for a standard command, and always the one the
// program documents: some key schemes have no Quit, or no F5 for Refresh.
QList<QKeySequence> KeysWithFallback(QKeySequence::StandardKey standard, QKeyCombination documented) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
    if (!keys.contains(QKeySequence(documented))) keys.prepend(QKeySequence(documented));
    return keys;
}

}  // namespace

void FitHeaderBox(QLineEdit& box, int digits) {
    box.setMaxLength(digits);
    // Four-digit boxes keep the eight-digit width, as all boxes always had.
    const QFontMetrics metrics(box.font());
    const int frame = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &box);
    box.setFixedWidth(metrics.horizontalAdvance(QString(std::max(digits, 8), u'D')) + 2 * metrics.averageCharWidth() +
                      2 * frame + 4);
}

void TForm1::BuildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    Open1 = fileMenu->addAction(QStringLiteral("&Open ..."));
    Open1->setShortcuts(QKeySequence::Open);
    Recentfiles1 = fileMenu->addMenu(QStringLiteral("&Recent files"));
    Reload1 = fileMenu->addAction(QStringLiteral("Re&load"));
    Reload1->setShortcuts(KeysWithFallback(QKeySequence::Refresh, Qt::Key_F5));
    Reload1->setEnabled(false);
    fileMenu->addSeparator();
    Savechanges1 = fileMenu->addAction(QStringLiteral("&Save changes"));
    Savechanges1->setShortcuts(QKeySequence::Save);
    Undolastsave1 = fileMenu->addAction(QStringLiteral("&Undo last save"));
    Undolastsave1->setEnabled(false);
    Export1 = fileMenu->addAction(QStringLiteral("&Export/Save info to a text file"));
    fileMenu->addSeparator();
    Exit1 = fileMenu->addAction(QStringLiteral("E&xit"));
    Exit1->setShortcuts(KeysWithFallback(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q));

    // The file structure window sets values of this window's store too: the
    // keys undo there as well.
    QMenu* editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    Undo1 = editMenu->addAction(QStringLiteral("&Undo"));
    Undo1->setShortcuts(KeysWithFallback(QKeySequence::Undo, Qt::CTRL | Qt::Key_Z));
    Redo1 = editMenu->addAction(QStringLiteral("&Redo"));
    Redo1->setShortcuts(KeysWithFallback(QKeySequence::Redo, Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    for (QAction* action : {Undo1, Redo1}) {
        action->setShortcutContext(Qt::ApplicationShortcut);
        action->setEnabled(false);
    }

    QMenu* optionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
    Convertertool1 = optionsMenu->addAction(QStringLiteral("&Converter tool"));
    optionsMenu->addSeparator();
    PERebuilder1 = optionsMenu->addAction(QStringLiteral("&PE Rebuilder"));
    PERebuilder1->setEnabled(false);
    Recomputechecksum1 = optionsMenu->addAction(QStringLiteral("&Recompute checksum"));
    Recomputechecksum1->setEnabled(false);
    Filestructure1 = optionsMenu->addAction(QStringLiteral("&File structure"));
    Filestructure1->setEnabled(false);
    Copyhashes1 = optionsMenu->addAction(QStringLiteral("Copy &hashes"));
    Copyhashes1->setEnabled(false);
    optionsMenu->addSeparator();
    ShellIntegration1 = optionsMenu->addAction(QStringLiteral("&Shell Integration"));
    ShellIntegration1->setCheckable(true);
    ShellIntegration1->setChecked(false);

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    History1 = helpMenu->addAction(QStringLiteral("H&istory"));
    helpMenu->addSeparator();
    About1 = helpMenu->addAction(QStringLiteral("&About ..."));

    PopupMenu1 = new QMenu(this);
    EditSection1 = PopupMenu1->addAction(QStringLiteral("&Edit Section"));
    RemoveSection1 = PopupMenu1->addAction(QStringLiteral("&Remove Section"));
    PopupMenu1->addSeparator();
    AddSection1 = PopupMenu1->addAction(QStringLiteral("&Add Section"));
}

void TForm1::BuildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);

    // Target File : [path] [Browse ...]
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel(QStringLiteral("Target File : "), central));
    Edit1 = new QLineEdit(central);
    Edit1->setReadOnly(true);
    Edit1->setAcceptDrops(false);
    MakeBold(*Edit1);
    targetRow->addWidget(Edit1, 1);
    Button1 = new QPushButton(QStringLiteral("Browse ..."), central);
    targetRow->addWidget(Button1);
    outer->addLayout(targetRow);

    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    // General Info: fourteen captions and boxes, "..." beside Characteristics.
    auto* generalInfo = new QGroupBox(QStringLiteral("General Info"), central);
    auto* generalGrid = new QGridLayout(generalInfo);
    generalGrid->setVerticalSpacing(2);
    int row = 0;
    for (const HeaderBoxSpec& boxRow : kHeaderBoxes) {
        generalGrid->addWidget(new QLabel(boxRow.Caption(), generalInfo), row, 0);
        QLineEdit* box = NewHeaderBox(generalInfo, boxRow);
        headerBoxes_[static_cast<std::size_t>(boxRow.Index)] = box;
        generalGrid->addWidget(box, row, 1);
        ++row;
    }
    Edit5 = headerBoxes_[1];
    Edit6 = headerBoxes_[2];
    Edit7 = headerBoxes_[3];
    Edit8 = headerBoxes_[4];
    Edit9 = headerBoxes_[5];
    Edit10 = headerBoxes_[6];
    Edit11 = headerBoxes_[7];
    Edit12 = headerBoxes_[8];
    Edit13 = headerBoxes_[9];
    Edit14 = headerBoxes_[10];
    Edit15 = headerBoxes_[11];
    Edit16 = headerBoxes_[12];
    Edit17 = headerBoxes_[13];
    Edit18 = headerBoxes_[14];

    Button2 = new QPushButton(QStringLiteral("..."), generalInfo);
    MakeBold(*Button2);
    Button2->setFixedWidth(QFontMetrics(Button2->font()).horizontalAdvance(QStringLiteral("...")) + 20);
    generalGrid->addWidget(Button2, kCharacteristicsIndex - 1, 2);
    generalGrid->setColumnMinimumWidth(2, Button2->width());
    // A taller window gives its room to the lists, not to gaps between the boxes.
    generalGrid->setRowStretch(row, 1);
    body->addWidget(generalInfo);

    auto* rightColumn = new QVBoxLayout;
    body->addLayout(rightColumn, 1);

    // Sections.
    auto* sections = new QGroupBox(QStringLiteral("Sections"), central);
    auto* sectionsLayout = new QVBoxLayout(sections);
    ListView1 = new QTreeWidget(sections);
    const Qt::Alignment centred = Qt::AlignCenter;
    // 32 hex digits; a digit is as wide as any letter a to f.
    const int md5Width = QFontMetrics(ListView1->font()).horizontalAdvance(QString(32, u'0')) + kDigestCellPadding;
    SetUpListView(*ListView1,
                  {{QStringLiteral("Name"), kSectionColumnWidth},
                   {QStringLiteral("VOffset"), kSectionColumnWidth, centred},
                   {QStringLiteral("VSize"), kSectionColumnWidth, centred},
                   {QStringLiteral("ROffset"), kSectionColumnWidth, centred},
                   {QStringLiteral("RSize"), kSectionColumnWidth, centred},
                   {QStringLiteral("Flags"), kSectionColumnWidth, centred},
                   {QStringLiteral("MD5"), md5Width},
                   {QStringLiteral("Entropy"), kSectionColumnWidth, centred}},
                  kMaroon, QStringLiteral("DDDDDDDD"));
    // The window keeps the width the six table columns need; the digest
    // columns after them are scrolled to, and the scroll bar gets room of
    // its own so that as many rows show.
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ListView1->setMinimumSize(
        ListViewWidth(*ListView1, kSectionTableColumns),
        ListViewHeight(*ListView1, kSectionRowsShown) + ListView1->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    sectionsLayout->addWidget(ListView1);
    rightColumn->addWidget(sections, 1);

    // Imports: DLLs beside their functions, each with its count below.
    auto* imports = new QGroupBox(QStringLiteral("Imports"), central);
    auto* importsGrid = new QGridLayout(imports);
    ListView2 = new QTreeWidget(imports);
    SetUpListView(*ListView2, {{QStringLiteral("DLLs"), kDllColumnWidth}}, kOlive);
    ListView2->setMinimumSize(ListViewWidth(*ListView2), ListViewHeight(*ListView2, kImportRowsShown));
    ListView3 = new QTreeWidget(imports);
    SetUpListView(*ListView3, {{QStringLiteral("Imported functions"), kFunctionColumnWidth}}, kTeal);
    ListView3->setMinimumSize(ListViewWidth(*ListView3), ListViewHeight(*ListView3, kImportRowsShown));
    importsGrid->addWidget(ListView2, 0, 0);
    importsGrid->addWidget(ListView3, 0, 1);
    importsGrid->setColumnStretch(1, 1);

    auto* dllCountRow = new QHBoxLayout;
    dllCountRow->addWidget(new QLabel(QStringLiteral("Number of dlls : "), imports));
    Label19 = NewCountLabel(imports);
    dllCountRow->addWidget(Label19, 1);
    importsGrid->addLayout(dllCountRow, 1, 0);
    auto* functionCountRow = new QHBoxLayout;
    functionCountRow->addWidget(new QLabel(QStringLiteral("Number of functions : "), imports));
    Label20 = NewCountLabel(imports);
    functionCountRow->addWidget(Label20, 1);
    importsGrid->addLayout(functionCountRow, 1, 1);
    rightColumn->addWidget(imports, 1);

    // What the readers could not show in full, one notice a line, over the
    // whole width; room for two lines is kept so that a notice never
    // resizes the window.
    NoticeLabel = new QLabel(central);
    NoticeLabel->setWordWrap(true);
    NoticeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    NoticeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    NoticeLabel->setFixedHeight(2 * QFontMetrics(NoticeLabel->font()).lineSpacing() + 2);
    outer->addWidget(NoticeLabel);

    // A write some process left unfinished: said, and offered to put back.
    JournalBar = new QWidget(central);
    auto* journalRow = new QHBoxLayout(JournalBar);
    journalRow->setContentsMargins(0, 0, 0, 0);
    JournalBarText = new QLabel(JournalBar);
    JournalBarText->setWordWrap(true);
    JournalBarText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    journalRow->addWidget(JournalBarText, 1);
    PutBackButton = new QPushButton(QStringLiteral("Put back now"), JournalBar);
    journalRow->addWidget(PutBackButton);
    JournalBar->hide();
    outer->addWidget(JournalBar);

    // Every list copies its selected row, cells separated by tabs, from its
    // context menu; the section list's menu has Copy after its own commands.
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(NewCopyRowAction(*ListView1));
    for (QTreeWidget* list : {ListView2, ListView3}) {
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
        list->addAction(NewCopyRowAction(*list));
    }

    auto* label16 = new QLabel(QString::fromUtf8(kAuthorCredit), central);
    label16->setEnabled(false);
    outer->addWidget(label16, 0, Qt::AlignRight);
}

void TForm1::SetTabOrder() {
    // Top to bottom, left to right: the target row, the boxes with "..."
    // after Characteristics on its row, then the lists.
    std::vector<QWidget*> order{Edit1, Button1};
    for (int index = 1; index <= kHeaderBoxCount; ++index) {
        order.push_back(HeaderBox(index));
        if (index == kCharacteristicsIndex) order.push_back(Button2);
    }
    for (QWidget* list : {ListView1, ListView2, ListView3}) order.push_back(list);
    for (std::size_t next = 1; next < order.size(); ++next) setTabOrder(order[next - 1], order[next]);
}

void TForm1::CentreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}
