#pragma once
// Computes the main window's hashes on a worker thread: each section's MD5
// and entropy for the section list, and the file's hashes for "Copy
// hashes". The file is read whole for them, which takes seconds for a large
// one; the window opens the file at once and fills the columns when the
// worker is done. The worker works on copies and a read handle of its own;
// a result no longer wanted (another file loaded, the window cleared) is
// dropped.

#include <QFutureWatcher>
#include <QObject>
#include <optional>
#include <string>

#include "Imports.h"
#include "PeSummary.h"
#include "triage/SectionDigests.h"

struct TargetHashes {
    TSectionDigests Sections;
    // HashesText of the file as read: "" when no hash could be computed.
    std::string Text;
};

// The hashes of the file at path, which summary and imports were read from.
// A pure function of the file: it runs on the worker.
TargetHashes LoadTargetHashes(const std::string& path, const TFileStruct& summary, const TImportList& imports);

class HashLoader : public QObject {
    Q_OBJECT
public:
    explicit HashLoader(QObject* parent = nullptr);
    ~HashLoader() override;

    // Starts computing; a computation still running is dropped.
    void Start(std::string path, TFileStruct summary, TImportList imports);
    // Drops a computation still running: its result never arrives.
    void Drop();
    bool Running() const { return running_; }

    // The result of the computation that finished last, once: nullopt when
    // the worker could not finish it (out of memory).
    std::optional<TargetHashes> TakeResult();

signals:
    // The computation started last has finished; TakeResult() holds its result.
    void Finished();

private:
    void WorkerDone();

    QFutureWatcher<std::optional<TargetHashes>> watcher_;
    std::optional<TargetHashes> result_;
    bool running_ = false;
};
