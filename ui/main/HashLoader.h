#pragma once
// Computes the main window's hashes on a worker thread (see FileWorker):
// each section's MD5 and entropy for the section list, and the file's
// hashes for "Copy hashes". The file is read whole for them, which takes
// seconds for a large one; the window opens the file at once and fills the
// columns when the worker is done.

#include <string>

#include "FileWorker.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"
#include "triage/SectionDigests.h"

struct TargetHashes {
    TSectionDigests Sections;
    // HashesText of the file as read: "" when no hash could be computed.
    std::string Text;
};

// The hashes of the file at path, which summary and imports were read from.
// A pure function of the file: it runs on the worker.
TargetHashes LoadTargetHashes(const std::string& path, const TFileStruct& summary, const TImportList& imports);

class HashLoader : public FileWorker<TargetHashes> {
public:
    explicit HashLoader(QObject* parent = nullptr) : FileWorker(&LoadTargetHashes, parent) {}
};
