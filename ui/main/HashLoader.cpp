#include "HashLoader.h"

#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <utility>

#include "BinaryFile.h"
#include "FileContents.h"
#include "triage/HashesText.h"
#include "triage/ImportHash.h"

TargetHashes LoadTargetHashes(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    // A read handle of its own: the target's handle is the one saving
    // writes through.
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    source.EnableReadCache();
    TFileContents contents = ReadFileContents(source, summary);
    return {std::move(contents.Triage.Sections), HashesText(contents, ImportHash(imports))};
}

HashLoader::HashLoader(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFutureWatcherBase::finished, this, &HashLoader::WorkerDone);
}

// A worker still running finishes on its own: it holds its copies and the
// promise, and nobody waits for its result any more.
HashLoader::~HashLoader() = default;

void HashLoader::Start(std::string path, TFileStruct summary, TImportList imports) {
    auto promise = std::make_shared<QPromise<std::optional<TargetHashes>>>();
    promise->start();
    // Watching the new future forgets the one before, with any of its
    // signals still queued.
    watcher_.setFuture(promise->future());
    running_ = true;
    result_.reset();
    QThreadPool::globalInstance()->start(
        [promise, path = std::move(path), summary = std::move(summary), imports = std::move(imports)] {
            std::optional<TargetHashes> hashes;
            try {
                hashes = LoadTargetHashes(path, summary, imports);
            } catch (const std::exception&) {
                // Out of memory: the columns stay empty.
            }
            promise->addResult(std::move(hashes));
            promise->finish();
        });
}

void HashLoader::Drop() { running_ = false; }

std::optional<TargetHashes> HashLoader::TakeResult() { return std::exchange(result_, std::nullopt); }

void HashLoader::WorkerDone() {
    if (!running_ || !watcher_.isFinished()) return;
    running_ = false;
    QFuture<std::optional<TargetHashes>> future = watcher_.future();
    if (future.isValid() && future.resultCount() > 0) result_ = future.takeResult();
    emit Finished();
}
