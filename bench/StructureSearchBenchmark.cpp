// How fast the File structure window answers on a DLL with tens of thousands
// of exports: its first show (the headers open, every list one row), and a
// search for the last export's name, typed the first time and again after
// the search was cleared. The model, the filter and a tree view are set up
// as the window sets them up, on the offscreen platform; each run has a
// model of its own, so that the first search finds no rows made before.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeView>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "DirectoryImages.h"
#include "StructureModel.h"
#include "describe/StructureTree.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"
#include "triage/FileContents.h"

namespace {

// The tree of a generated DLL with count exports, built once per count.
const std::optional<StructureNode>& TreeWithExports(std::size_t count) {
    static std::map<std::size_t, std::optional<StructureNode>> trees;
    // The source reads the image in place: it stays for the whole run.
    static std::map<std::size_t, Bytes> images;
    auto [at, added] = trees.try_emplace(count);
    if (!added) return at->second;
    const Bytes& image = images[count] = ManyExportsImage(count);
    BinaryFile source;
    source.OpenBytes(image, "many.dll");
    TFileStruct summary;
    ReadPeInfo(source, summary);
    if (summary.Status != kStatusLoaded) return at->second;
    TImportList imports;
    std::int32_t importCount = 0;
    if (!ReadImports(source, summary, imports, importCount).ok()) return at->second;
    at->second = BuildStructureTree(summary, imports, ReadFileContents(source, summary));
    return at->second;
}

// The window's tree, search and expansion rules, without the main window
// that edits pending values.
class StructureView {
public:
    StructureView() {
        filter_.setSourceModel(&model_);
        view_.setModel(&filter_);
        view_.setColumnWidth(StructureModel::kNameColumn, 300);
        view_.setColumnWidth(StructureModel::kValueColumn, 170);
        view_.setUniformRowHeights(true);
        view_.resize(760, 600);
    }

    void Show(StructureNode root) {
        model_.SetRoot(std::move(root));
        Search({});
        view_.show();
        QApplication::processEvents();
    }

    // As typed into the search box: the rows leading to a match open, then
    // the view draws.
    void Search(const QString& text) {
        filter_.Search(text);
        if (text.isEmpty())
            ExpandHeaders();
        else
            ExpandToMatches({});
        QApplication::processEvents();
    }

    // The rows the filter leaves under parent, every level down.
    int ShownRows(const QModelIndex& parent = {}) const {
        int rows = 0;
        for (int i = 0; i < filter_.rowCount(parent); ++i)
            rows += 1 + ShownRows(filter_.index(i, StructureModel::kNameColumn, parent));
        return rows;
    }

private:
    void ExpandHeaders() {
        const QModelIndex top = filter_.index(0, StructureModel::kNameColumn);
        if (!top.isValid()) return;
        view_.expand(top);
        for (int i = 0; i < filter_.rowCount(top); ++i) {
            const QModelIndex part = filter_.index(i, StructureModel::kNameColumn, top);
            const QString name = part.data().toString();
            if (name == u"File Header" || name == u"Optional Header" || name == u"Data Directories") view_.expand(part);
        }
    }

    void ExpandToMatches(const QModelIndex& parent) {
        for (int i = 0; i < filter_.rowCount(parent); ++i) {
            const QModelIndex row = filter_.index(i, StructureModel::kNameColumn, parent);
            if (filter_.NameMatches(filter_.mapToSource(row))) {
                if (filter_.hasChildren(row)) view_.expand(row);
            } else if (filter_.rowCount(row) > 0) {
                view_.expand(row);
                ExpandToMatches(row);
            }
        }
    }

    StructureModel model_;
    StructureFilter filter_;
    QTreeView view_;
};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

QString LastExportName(std::size_t count) { return QString::fromStdString(ManyExportName(count - 1)); }

enum class Step { FirstShow, FirstSearch, SearchAgain };

void TimeStep(benchmark::State& state, Step step) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::optional<StructureNode>& tree = TreeWithExports(count);
    if (!tree) {
        state.SkipWithError("the generated DLL does not load");
        return;
    }
    const QString last = LastExportName(count);
    for (auto _ : state) {
        StructureView view;
        Clock::time_point start = Clock::now();
        view.Show(*tree);
        if (step != Step::FirstShow) {
            if (step == Step::SearchAgain) {
                view.Search(last);
                view.Search({});
            }
            start = Clock::now();
            view.Search(last);
            // The root, Exports, Functions and the one export: anything else
            // means the search did not find it or found too much.
            if (const int rows = view.ShownRows(); rows != 4) {
                state.SkipWithError(("the search shows " + std::to_string(rows) + " rows, not 4").c_str());
                return;
            }
        }
        state.SetIterationTime(SecondsSince(start));
    }
}

void BM_StructureFirstShow(benchmark::State& state) { TimeStep(state, Step::FirstShow); }
void BM_StructureFirstSearch(benchmark::State& state) { TimeStep(state, Step::FirstSearch); }
void BM_StructureSearchAgain(benchmark::State& state) { TimeStep(state, Step::SearchAgain); }

// 39,226 exports, as a large system DLL has; 65,536, as many as ordinals allow.
constexpr int kExportCounts[] = {39226, 65536};

void ExportCounts(benchmark::internal::Benchmark* bench) {
    for (const int count : kExportCounts) bench->Arg(count);
    bench->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_StructureFirstShow)->Apply(ExportCounts);
BENCHMARK(BM_StructureFirstSearch)->Apply(ExportCounts);
BENCHMARK(BM_StructureSearchAgain)->Apply(ExportCounts);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
