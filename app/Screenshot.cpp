#include "Screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "Unit1.h"

namespace {

constexpr const char* kScreenshotOption = "--screenshot";
// Start-up runs from the event loop after the first show; this leaves it
// time to load the target and lay out the lists.
constexpr int kSettleMs = 700;

}  // namespace

std::optional<QString> TakeScreenshotOption(QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QString::fromLatin1(kScreenshotOption));
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    QString path = arguments.at(at + 1);
    arguments.remove(at, 2);
    return path;
}

void ScheduleScreenshot(TForm1& window, const QString& path) {
    QTimer::singleShot(kSettleMs, &window, [&window, path] {
        // The first imported DLL's functions make a fuller picture.
        if (window.ListView2->topLevelItemCount() > 0)
            window.ListView2->setCurrentItem(window.ListView2->topLevelItem(0));
        QTimer::singleShot(kSettleMs / 2, &window, [&window, path] {
            const bool saved = window.grab().save(path, "PNG");
            if (!saved) std::fprintf(stderr, "brantle: cannot write the screenshot %s\n", qPrintable(path));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
}
