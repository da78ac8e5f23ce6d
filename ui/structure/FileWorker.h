#pragma once
// Reads something of the target on a worker thread: a large or hostile file
// can keep the readers busy for seconds, and the windows must stay
// responsive meanwhile. The worker works on copies and a read handle of its
// own, so nothing it touches belongs to the windows; a result that is no
// longer wanted (another load started, the window gone) is dropped.

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pe/PeSummary.h"
#include "read/Imports.h"

// The signal of every FileWorker (a class template cannot declare one).
class FileWorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The work started last has finished; TakeResult() holds its result.
    void Finished();
};

template <typename Result>
class FileWorker : public FileWorkerSignals {
public:
    // A pure function of the file at path, which summary and imports were
    // read from: it runs on the worker.
    using Work = Result (*)(const std::string& path, const TFileStruct& summary, const TImportList& imports);

    explicit FileWorker(Work work, QObject* parent = nullptr) : FileWorkerSignals(parent), work_(work) {
        connect(&watcher_, &QFutureWatcherBase::finished, this, &FileWorker::WorkerDone);
    }
    // A worker still running finishes on its own: it holds its copies and
    // the promise, and nobody waits for its result any more.
    ~FileWorker() override = default;

    // Starts the work; work still running is dropped.
    void Start(std::string path, TFileStruct summary, TImportList imports) {
        auto promise = std::make_shared<QPromise<std::optional<Result>>>();
        promise->start();
        // Watching the new future forgets the one before, with any of its
        // signals still queued.
        watcher_.setFuture(promise->future());
        running_ = true;
        result_.reset();
        QThreadPool::globalInstance()->start([promise, work = work_, path = std::move(path),
                                              summary = std::move(summary), imports = std::move(imports)] {
            std::optional<Result> result;
            try {
                result = work(path, summary, imports);
            } catch (const std::exception&) {
                // Out of memory: no result, which the window says.
            }
            promise->addResult(std::move(result));
            promise->finish();
        });
    }
    // Drops work still running: its result never arrives.
    void Drop() { running_ = false; }
    // Work was started and has not finished nor been dropped.
    bool Running() const { return running_; }

    // The result of the work that finished last, once: nullopt when the
    // worker could not finish it (out of memory).
    std::optional<Result> TakeResult() { return std::exchange(result_, std::nullopt); }

private:
    void WorkerDone() {
        if (!running_ || !watcher_.isFinished()) return;
        running_ = false;
        QFuture<std::optional<Result>> future = watcher_.future();
        if (future.isValid() && future.resultCount() > 0) result_ = future.takeResult();
        emit Finished();
    }

    Work work_;
    QFutureWatcher<std::optional<Result>> watcher_;
    std::optional<Result> result_;
    bool running_ = false;
};
