#include "Screenshot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QPixmap>
#include <QSplitter>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

#include "FileStructureWindow.h"
#include "LayoutView.h"
#include "StructureModel.h"
#include "Unit1.h"

namespace {

// Start-up runs from the event loop after the first show; this leaves it
// time to load the target and lay out the lists.
constexpr int kSettleMs = 700;

std::optional<QString> TakeOption(QStringList& arguments, const QString& option) {
    const qsizetype at = arguments.indexOf(option);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    QString path = arguments.at(at + 1);
    arguments.remove(at, 2);
    return path;
}

bool Save(QWidget& widget, const QString& path) {
    const bool saved = widget.grab().save(path, "PNG");
    if (!saved) std::fprintf(stderr, "brantle: cannot write the screenshot %s\n", qPrintable(path));
    return saved;
}

// The pictures taken one after another, each after the event loop had time
// to show what the one before changed. A child of the main window, which
// outlives the event loop.
class Session final : public QObject {
public:
    Session(TForm1& form, ScreenshotPaths paths) : QObject(&form), Form(form), Paths(std::move(paths)) {}

    TForm1& Form;
    ScreenshotPaths Paths;
    bool Saved = true;

    void MainWindow() {
        if (Paths.MainWindow) Saved = Save(Form, *Paths.MainWindow) && Saved;
        if (!Paths.Structure && !Paths.Layout) return Finish();
        Form.Filestructure1->trigger();
        if (!Form.StructureWindow) return Finish();
        Form.StructureWindow->resize(1240, 700);
        Form.StructureWindow->FitBytesPane();
        QTimer::singleShot(kSettleMs, this, [this] { Structure(); });
    }

    void Structure() {
        TFileStructureWindow& window = *Form.StructureWindow;
        // The optional header's row, with its bytes selected beside it.
        const QModelIndex top = window.Tree->model()->index(0, 0);
        for (int i = 0; i < window.Tree->model()->rowCount(top); ++i) {
            const QModelIndex part = window.Tree->model()->index(i, 0, top);
            if (part.data().toString() == u"Optional Header") window.Tree->setCurrentIndex(part);
        }
        if (Paths.Structure) Saved = Save(window, *Paths.Structure) && Saved;
        if (!Paths.Layout) return Finish();
        window.Tabs->setCurrentWidget(window.Layout1);
        window.resize(900, 300);           // the two bars and the legend, without the empty rest
        window.Split->setSizes({900, 0});  // the bars across the whole window
        QTimer::singleShot(kSettleMs / 2, this, [this] {
            Saved = Save(*Form.StructureWindow, *Paths.Layout) && Saved;
            Finish();
        });
    }

    void Finish() { QCoreApplication::exit(Saved ? 0 : 1); }
};

}  // namespace

ScreenshotPaths TakeScreenshotOptions(QStringList& arguments) {
    ScreenshotPaths paths;
    paths.MainWindow = TakeOption(arguments, QStringLiteral("--screenshot"));
    paths.Structure = TakeOption(arguments, QStringLiteral("--screenshot-structure"));
    paths.Layout = TakeOption(arguments, QStringLiteral("--screenshot-layout"));
    paths.Dark = arguments.removeAll(QStringLiteral("--screenshot-dark")) > 0;
    return paths;
}

void UseDarkPalette() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    const QColor window(0x2B, 0x2B, 0x2E);
    const QColor base(0x1E, 0x1E, 0x20);
    const QColor text(0xE6, 0xE6, 0xE6);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x96));
    dark.setColor(QPalette::Highlight, QColor(0x2F, 0x65, 0xCA));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x74));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x74));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x74));
    QApplication::setPalette(dark);
}

void ScheduleScreenshots(TForm1& window, const ScreenshotPaths& paths) {
    auto* session = new Session(window, paths);  // owned by window
    QTimer::singleShot(kSettleMs, session, [session] {
        // The first imported DLL's functions make a fuller picture.
        QTreeWidget& dlls = *session->Form.ListView2;
        if (dlls.topLevelItemCount() > 0) dlls.setCurrentItem(dlls.topLevelItem(0));
        QTimer::singleShot(kSettleMs / 2, session, [session] { session->MainWindow(); });
    });
}
