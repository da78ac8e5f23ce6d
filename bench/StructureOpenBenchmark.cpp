// How long the File structure window takes to open on a large DLL: a
// generated 50 MB PE32 of 20 sections with 40,000 exports (and the
// benchmark image's 40,000 imports), loaded in the real main window on the
// offscreen platform. Timed to the window's Loaded() signal and then to the
// tree's first paint after it: from "File structure" (Filestructure1Click)
// on a window not made yet, the main window's own hashes of the file done
// before; the same right after the file was loaded, while the main window
// still reads it for its hashes; and from Refresh of the open window.
//
//     build/bench/brantle_structure_open_bench [--exports N] [--keep FILE]
//
// prints one line per step: the median, the best and the worst of the runs,
// in milliseconds. Ends with status 1 when the image does not load or the
// window does not show its exports.

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileStructureWindow.h"
#include "LargePeImage.h"
#include "Prompts.h"
#include "RegistryStore.h"
#include "StructureModel.h"
#include "Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 7;

// Answers every prompt with Cancel and says that one was shown: the
// benchmark expects none.
class NoPrompts final : public Prompts {
public:
    void ShowMessage(QWidget* /*parent*/, const QString& title, const QString& text, MessageIcon /*icon*/) override {
        std::fprintf(stderr, "unexpected message: %s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool AskYesNo(QWidget* /*parent*/, const QString& /*title*/, const QString& /*text*/) override { return false; }
    int AskChoice(QWidget* /*parent*/, const QString& /*title*/, const QString& /*text*/,
                  const QStringList& /*buttons*/, int /*defaultIndex*/, int escapeIndex) override {
        return escapeIndex;
    }
    std::optional<QString> ChooseOpenFile(QWidget* /*parent*/, const QString& /*title*/,
                                          const QString& /*filter*/) override {
        return std::nullopt;
    }
    std::optional<QString> ChooseSaveFile(QWidget* /*parent*/, const QString& /*title*/,
                                          const QString& /*filter*/) override {
        return std::nullopt;
    }
};

// Notes the time of the first paint of a widget after Arm(), and ends the
// event loop that waits for it.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget& widget) { widget.installEventFilter(this); }
    void Arm(QEventLoop* waiting) {
        painted_.reset();
        waiting_ = waiting;
    }
    void Disarm() { waiting_ = nullptr; }
    const std::optional<Clock::time_point>& Painted() const { return painted_; }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint && waiting_ != nullptr && !painted_) {
            painted_ = Clock::now();
            // After the paint itself.
            QTimer::singleShot(0, waiting_, &QEventLoop::quit);
        }
        return false;
    }

private:
    std::optional<Clock::time_point> painted_;
    QEventLoop* waiting_ = nullptr;
};

struct Timing {
    double Loaded = 0;   // ms to Loaded()
    double Painted = 0;  // ms to the tree's first paint after it
};

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the event loop until the window's load has finished and its tree has
// been painted since; the times from start, or nothing when it took over 30 s.
std::optional<Timing> WaitForTree(TFileStructureWindow& window, FirstPaint& paint, Clock::time_point start) {
    std::optional<Clock::time_point> loaded;
    QEventLoop waiting;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &waiting, &QEventLoop::quit);
    giveUp.start(30000);
    // Only a paint after the tree arrived counts.
    const QMetaObject::Connection once = QObject::connect(&window, &TFileStructureWindow::Loaded, [&] {
        loaded = Clock::now();
        paint.Arm(&waiting);
        window.Tree->viewport()->update();
    });
    waiting.exec();
    QObject::disconnect(once);
    paint.Disarm();
    if (!loaded || !paint.Painted()) return std::nullopt;
    return Timing{Milliseconds(start, *loaded), Milliseconds(start, *paint.Painted())};
}

void Settle() {
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
}

void Report(const char* step, std::vector<Timing> runs) {
    const auto print = [&](const char* what, double Timing::*field) {
        std::vector<double> values;
        for (const Timing& run : runs) values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        std::printf("%-34s %-12s median %7.1f ms  best %7.1f  worst %7.1f  (%zu runs)\n", step, what,
                    values[values.size() / 2], values.front(), values.back(), values.size());
    };
    print("to Loaded()", &Timing::Loaded);
    print("to first paint", &Timing::Painted);
}

// The rows of the tree's Exports > Functions list; -1 when it has none.
int ExportRows(const QAbstractItemModel& model) {
    const QModelIndex top = model.index(0, 0);
    for (int i = 0; i < model.rowCount(top); ++i) {
        const QModelIndex part = model.index(i, 0, top);
        if (part.data().toString() != u"Exports") continue;
        for (int k = 0; k < model.rowCount(part); ++k) {
            const QModelIndex list = model.index(k, 0, part);
            if (list.data().toString() == u"Functions") return model.rowCount(list);
        }
    }
    return -1;
}

bool ParseCount(std::string_view text, std::uint32_t& count) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65536) return false;
    count = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LargePeShape shape;
    shape.ExportCount = 40000;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--exports" && i + 1 < argc && ParseCount(argv[i + 1], shape.ExportCount)) {
            ++i;
        } else if (word == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            std::fprintf(stderr, "usage: brantle_structure_open_bench [--exports N] [--keep FILE]\n");
            return 2;
        }
    }

    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    const std::string path = keep.empty() ? QDir(scratch.path()).filePath("many-exports.dll").toStdString() : keep;
    const LargePeWritten written = WriteLargePeImage(path, shape);
    if (!written.Ok) {
        std::fprintf(stderr, "%s\n", written.Error.c_str());
        return 1;
    }
    std::printf("%s: %llu bytes, %u exports, %u imports\n", path.c_str(),
                static_cast<unsigned long long>(written.FileSize), shape.ExportCount,
                shape.DllCount * shape.FunctionsPerDll);

    NoPrompts prompts;
    RegistryStore registry(QDir(scratch.path()).filePath("registry.json"));
    TForm1 form(prompts, registry, QStringLiteral("\"brantle\""));
    form.UseSettings(std::make_unique<QSettings>(QDir(scratch.path()).filePath("settings.ini"), QSettings::IniFormat));
    form.show();
    QApplication::processEvents();
    form.LoadChosenFile(QString::fromStdString(path));
    if (!form.FileLoaded) {
        std::fprintf(stderr, "the generated image does not load\n");
        return 1;
    }
    Settle();

    // The window made afresh on the loaded file; then on a file loaded just
    // before, while the main window's worker still reads it for its hashes,
    // as when the user opens a file and then its structure at once; then
    // read again in the open window.
    std::vector<Timing> opens;
    std::vector<Timing> afterLoad;
    std::vector<Timing> refreshes;
    for (int run = 0; run < kRuns; ++run) {
        for (std::vector<Timing>* step : {&opens, &afterLoad, &refreshes}) {
            if (step != &refreshes) form.StructureWindow.reset();
            Settle();
            if (step == &afterLoad) form.LoadChosenFile(QString::fromStdString(path));
            const Clock::time_point start = Clock::now();
            if (step == &refreshes)
                form.StructureWindow->Refresh();
            else
                form.Filestructure1Click();
            if (!form.StructureWindow) return 1;
            FirstPaint paint(*form.StructureWindow->Tree->viewport());
            const std::optional<Timing> timing = WaitForTree(*form.StructureWindow, paint, start);
            if (!timing || ExportRows(*form.StructureWindow->Model) != static_cast<int>(shape.ExportCount)) {
                std::fprintf(stderr, "the window does not show the %u exports\n", shape.ExportCount);
                return 1;
            }
            step->push_back(*timing);
        }
    }
    Report("File structure, first open", opens);
    Report("the same, just after the load", afterLoad);
    Report("Refresh of the open window", refreshes);
    return 0;
}
