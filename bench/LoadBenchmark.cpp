// How long a full load of a large target takes: the summary, then the
// import list, as the window and brantle-cli do it on every open.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "LargePeImage.h"
#include "ProcessReadCounter.h"
#include "io/BinaryFile.h"
#include "io/TextUtils.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"

namespace {

// The generated target: written once per run into a private temporary
// folder, removed with it at the end.
class LargeTarget {
public:
    // A failure is kept in error_ for the benchmarks to check before they use the path. mkdtemp
    // fills in the name in place, so folder_ is set only after it succeeds; an empty folder_ tells
    // the destructor there is nothing to remove.
    LargeTarget() {
        std::string pattern = GetTempFolder() + "brantle-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error_ = "cannot create a temporary folder in " + GetTempFolder();
            return;
        }
        folder_ = pattern;
        path_ = folder_ + "/large.exe";
        // Uses the default shape, which BM_FullLoad must also pass to CheckLoad().
        const LargePeWritten written = WriteLargePeImage(path_);
        if (!written.Ok) error_ = written.Error;
        fileSize_ = written.FileSize;
    }
    ~LargeTarget() {
        if (!folder_.empty()) {
            // The overload with an error code reports a failed removal there instead of throwing
            // from a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    // A copy's destructor would remove the folder while the other object still names it.
    LargeTarget(const LargeTarget&) = delete;
    LargeTarget& operator=(const LargeTarget&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    std::uint64_t FileSize() const { return fileSize_; }

private:
    std::string folder_;
    std::string path_;
    std::string error_;
    std::uint64_t fileSize_ = 0;
};

// Built on the first call and shared by the benchmarks. They call it before their loops, so
// writing the file is not timed; the folder goes when statics are destroyed at exit.
const LargeTarget& Target() {
    static const LargeTarget target;
    return target;
}

// What one load must find in the generated file; anything else means the
// benchmark measures a walk that stopped early.
std::string CheckLoad(const TFileStruct& summary, const TImportList& imports, const LargePeShape& shape) {
    if (summary.Status != kStatusLoaded) return "the generated file does not load";
    if (summary.Sections.size() != shape.SectionCount) return "wrong section count";
    // Comes before the counts, so that a list cut short is reported as such and not as a wrong DLL
    // count. An empty result means the load passed.
    if (imports.Truncated) return ImportLimitText(imports);
    if (imports.Dlls.size() != shape.DllCount) return "wrong DLL count";
    for (const DLLStruct& dll : imports.Dlls) {
        if (dll.Functions.size() != shape.FunctionsPerDll) return "wrong function count in " + dll.Name;
    }
    return {};
}

// Since() takes its closing snapshot here, so this must follow the timed loop directly, or later
// reads are counted too.
void SetReadCounters(benchmark::State& state, const ProcessReadCounter& counter, const ProcessReads& start) {
    if (!counter.Available()) return;
    const ProcessReads reads = counter.Since(start);
    const auto perLoad = [&state](std::uint64_t total) {
        // kAvgIterations divides the total by the iterations: 30 read calls over 3 loads show as
        // 10.
        return benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations,
                                  benchmark::Counter::kIs1024);
    };
    state.counters["bytes_read"] = perLoad(reads.Bytes);
    state.counters["read_calls"] = perLoad(reads.Calls);
}

// Loads the file once untimed and checks the result, then times repeated loads without checks, so
// that checking adds nothing to the figures.
void BM_FullLoad(benchmark::State& state) {
    const LargeTarget& target = Target();
    if (!target.Error().empty()) {
        state.SkipWithError(target.Error().c_str());
        return;
    }
    {
        TFileStruct summary;
        ReadPeInfo(target.Path(), summary);
        TImportList imports;
        std::int32_t count = 0;
        if (const Status read = ReadImports(target.Path(), imports, count); !read) {
            state.SkipWithError(read.error().Message.c_str());
            return;
        }
        if (const std::string problem = CheckLoad(summary, imports, LargePeShape{}); !problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
    }
    // Built before the start snapshot, so the reads its constructor makes stay out of the result.
    const ProcessReadCounter counter;
    const auto start = counter.Snapshot();
    for (auto _ : state) {
        // As the window and the command line load: one handle, one summary.
        BinaryFile source;
        source.Open(target.Path(), OpenMode::ReadOnly);
        source.EnableReadCache();
        TFileStruct summary;
        ReadPeInfo(source, summary);
        TImportList imports;
        ClearImportList(imports);
        std::int32_t count = 0;
        static_cast<void>(ReadImports(source, summary, imports, count));
        // Keeps the compiler from dropping work whose results are otherwise unused.
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(imports.Dlls.data());
    }
    if (start) SetReadCounters(state, counter, *start);
    state.counters["file_MB"] = static_cast<double>(target.FileSize()) / (1 << 20);
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond);

// The summary alone: what `convert` needs, and the first half of a load.
void BM_SummaryOnly(benchmark::State& state) {
    // The loop passes a path, not a BinaryFile with its read cache enabled as in BM_FullLoad, so
    // compare the two benchmarks' read counters with care.
    const LargeTarget& target = Target();
    if (!target.Error().empty()) {
        state.SkipWithError(target.Error().c_str());
        return;
    }
    const ProcessReadCounter counter;
    const auto start = counter.Snapshot();
    for (auto _ : state) {
        TFileStruct summary;
        ReadPeInfo(target.Path(), summary);
        benchmark::DoNotOptimize(summary.Sections.data());
    }
    if (start) SetReadCounters(state, counter, *start);
}
BENCHMARK(BM_SummaryOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
