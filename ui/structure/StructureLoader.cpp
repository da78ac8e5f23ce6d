#include "StructureLoader.h"

#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <utility>

#include "BinaryFile.h"
#include "FileContents.h"

StructureLoad LoadStructure(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    // A read handle of its own, its pages cached for this read; the target's
    // own handle is the one saving writes through.
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    source.EnableReadCache();
    const TFileContents contents = ReadFileContents(source, summary);
    return {BuildStructureTree(summary, imports, contents), BuildFileLayout(summary, source.Size())};
}

StructureLoader::StructureLoader(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFutureWatcherBase::finished, this, &StructureLoader::WorkerDone);
}

// A worker still running finishes on its own: it holds its copies and the
// promise, and nobody waits for its result any more.
StructureLoader::~StructureLoader() = default;

void StructureLoader::Start(std::string path, TFileStruct summary, TImportList imports) {
    auto promise = std::make_shared<QPromise<std::optional<StructureLoad>>>();
    promise->start();
    // Watching the new future forgets the one before, with any of its
    // signals still queued.
    watcher_.setFuture(promise->future());
    running_ = true;
    result_.reset();
    QThreadPool::globalInstance()->start(
        [promise, path = std::move(path), summary = std::move(summary), imports = std::move(imports)] {
            std::optional<StructureLoad> load;
            try {
                load = LoadStructure(path, summary, imports);
            } catch (const std::exception&) {
                // Out of memory: the window says the file could not be read.
            }
            promise->addResult(std::move(load));
            promise->finish();
        });
}

void StructureLoader::Drop() { running_ = false; }

std::optional<StructureLoad> StructureLoader::TakeResult() { return std::exchange(result_, std::nullopt); }

void StructureLoader::WorkerDone() {
    if (!running_ || !watcher_.isFinished()) return;
    running_ = false;
    QFuture<std::optional<StructureLoad>> future = watcher_.future();
    if (future.isValid() && future.resultCount() > 0) result_ = future.takeResult();
    emit Finished();
}
