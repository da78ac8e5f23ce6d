#pragma once
// Reads the file structure window's tree and layout on a worker thread (see
// FileWorker).

#include <string>

#include "FileWorker.h"
#include "describe/FileLayout.h"
#include "describe/StructureTree.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"

struct StructureLoad {
    StructureNode Root;
    FileLayoutMap Layout;
};

// The tree and layout of the file at path, which summary and imports were
// read from. A pure function of the file: it runs on the worker.
StructureLoad LoadStructure(const std::string& path, const TFileStruct& summary, const TImportList& imports);
// The same without the pass over the whole file (the checksum and digests
// say they are being computed): a tree to show while LoadStructure reads.
StructureLoad LoadStructureFirst(const std::string& path, const TFileStruct& summary, const TImportList& imports);

class StructureLoader : public FileWorker<StructureLoad> {
public:
    explicit StructureLoader(Work work = &LoadStructure, QObject* parent = nullptr) : FileWorker(work, parent) {}
};
