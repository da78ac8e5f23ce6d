#pragma once
// Loads a target through the core's session, as the main window does: the
// summary first, then the imports, each failure turned into the sentence the
// user sees, and the journal's notes said on standard error.

#include <string>

#include "edit/TargetSession.h"
#include "io/BinaryFile.h"
#include "io/Failure.h"
#include "io/FileLock.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"
#include "triage/FileContents.h"

// Reads the summary of the file at path and, when it is a PE file, its
// imports (and, for WholeFile, the rest of its contents) into target, through
// one handle opened once. A failure (CannotOpen, NotPe) is one line naming
// the file.
Status LoadTarget(const std::string& path, LoadedTarget& target, LoadDepth depth = LoadDepth::WholeFile);

// Reads only the summary (the converter needs nothing else).
Status LoadSummary(const std::string& path, TFileStruct& summary);

// Opens path to read it, read-only: a pipe, device or folder is refused at
// once ("PATH is not a regular file."), and the shared lock is taken
// (waiting for a Brantle process that is writing it). A write that a process
// left unfinished is not put back (reading never writes): it is said on
// standard error, and kept in notes when given. A file that cannot be opened
// leaves source closed and is no failure here: the load says "cannot open".
Status OpenForReading(const std::string& path, BinaryFile& source, std::vector<std::string>* notes = nullptr);

// Puts back any unfinished write to file from the journal before a command
// writes it, telling the user on standard error. held is the lock the caller
// keeps. A write that cannot be put back (the file changed since) refuses
// the command's own write: nothing was written.
Status PutBackInterruptedWrites(BinaryFile& file, LockKind held);
