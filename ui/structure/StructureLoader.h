#pragma once
// Reads the file structure window's tree and layout on a worker thread: a
// hostile file can keep the directory readers busy for seconds, and the
// window must stay responsive meanwhile. The worker works on copies and a
// read handle of its own, so nothing it touches belongs to the windows; a
// result that is no longer wanted (another load started, the window gone)
// is dropped.

#include <QFutureWatcher>
#include <QObject>
#include <optional>
#include <string>

#include "FileLayout.h"
#include "Imports.h"
#include "PeSummary.h"
#include "StructureTree.h"

struct StructureLoad {
    StructureNode Root;
    FileLayoutMap Layout;
};

// The tree and layout of the file at path, which summary and imports were
// read from. A pure function of the file: it runs on the worker.
StructureLoad LoadStructure(const std::string& path, const TFileStruct& summary, const TImportList& imports);

class StructureLoader : public QObject {
    Q_OBJECT
public:
    explicit StructureLoader(QObject* parent = nullptr);
    ~StructureLoader() override;

    // Starts reading; a load still running is dropped.
    void Start(std::string path, TFileStruct summary, TImportList imports);
    // Drops a load still running: its result never arrives.
    void Drop();
    // A load was started and has not finished nor been dropped.
    bool Running() const { return running_; }

    // The result of the load that finished last, once: nullopt when the
    // worker could not finish it (out of memory).
    std::optional<StructureLoad> TakeResult();

signals:
    // The load started last has finished; TakeResult() holds its result.
    void Finished();

private:
    void WorkerDone();

    QFutureWatcher<std::optional<StructureLoad>> watcher_;
    std::optional<StructureLoad> result_;
    bool running_ = false;
};
