#pragma once
// Loads a target the way the main window does: the summary first, then the
// imports, each failure turned into the sentence the user sees.

#include <string>

#include "BinaryFile.h"
#include "Failure.h"
#include "FileContents.h"
#include "FileLock.h"
#include "Imports.h"
#include "PeSummary.h"

struct LoadedTarget {
    TFileStruct Summary;
    TImportList Imports;
    // The other directories, the overlay and the computed checksum.
    TFileContents Contents;
};

// What a load reads beyond the summary and the imports.
enum class LoadDepth {
    SummaryAndImports,  // what the window, info's text and the report show
    WholeFile,          // also Contents: every directory, the overlay and the checksum (the whole file is read)
    AllButWholeFile,    // Contents without the checksum and the file's digests: the file is not read whole
};

// Reads the summary of the file at path and, when it is a PE file, its
// imports (and, for WholeFile, the rest of its contents) into target, through
// one handle opened once. A failure (CannotOpen, NotPe) is one line naming
// the file.
Status LoadTarget(const std::string& path, LoadedTarget& target, LoadDepth depth = LoadDepth::WholeFile);

// Reads only the summary (the converter needs nothing else).
Status LoadSummary(const std::string& path, TFileStruct& summary);

// Opens path to read it: a pipe, device or folder is refused at once
// ("PATH is not a regular file."), the shared lock is taken (waiting for a
// Brantle process that is writing it), and a write that a process left
// unfinished is put back first. A file that cannot be opened leaves source
// closed and is no failure here: the load says "cannot open".
Status OpenForReading(const std::string& path, BinaryFile& source);

// Puts back any unfinished write to file from the journal, telling the user
// on standard error. held is the lock the caller keeps.
void PutBackInterruptedWrites(BinaryFile& file, LockKind held);
