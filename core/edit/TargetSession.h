#pragma once
// A target as every front end opens and reads it: read-only, under the
// shared lock (a Brantle command that is writing it finishes first), with
// the journal looked at but never put back (a read never writes), and its
// summary, imports and contents read through one handle and one page cache.

#include <cstdint>
#include <string>
#include <vector>

#include "io/BinaryFile.h"
#include "io/Failure.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"
#include "triage/FileContents.h"

// What a load reads beyond the summary and the imports.
enum class LoadDepth {
    SummaryAndImports,  // what the window, info's text and the report show
    WholeFile,          // also Contents: every directory, the overlay and the checksum (the whole file is read)
    AllButWholeFile,    // Contents without the checksum and the file's digests: the file is not read whole
};

struct LoadedTarget {
    TFileStruct Summary;
    TImportList Imports;
    std::int32_t DllCount = 0;
    // The other directories, the overlay and the computed checksum.
    TFileContents Contents;
    // What the journal holds for the file that was not put back: one
    // sentence each, for the front end to show.
    std::vector<std::string> JournalNotes;
};

class TargetSession {
public:
    // Opens path to read it. A pipe, device or folder is refused at once
    // ("PATH is not a regular file."); a file that cannot be opened leaves the
    // session closed, and its load then says "cannot open". The journal's
    // notes about the file are in JournalNotes().
    Status OpenForReading(const std::string& path);
    // Opens path to edit it: for writing where allowed (else read-only, with
    // the reason in NotWritableReason: a dry run only reads), under the
    // exclusive lock from the load to the end of the write. A write some
    // process left unfinished is put back first, unless onlyReads (a dry
    // run, a command that only reads): then it is only said. Refused,
    // nothing written, when a pending write cannot be put back.
    Status OpenForEditing(const std::string& path, bool onlyReads);
    const std::string& NotWritableReason() const { return notWritable_; }

    // Reads the summary, then as deep as asked, into target. A summary that
    // is not a PE file's fails with the summary's sentence (naming no file:
    // the front end names it); so does a failed import walk.
    Status Load(LoadedTarget& target, LoadDepth depth);

    BinaryFile& File() { return file_; }
    const std::vector<std::string>& JournalNotes() const { return notes_; }
    // Lets the file go (its lock too).
    void Close() { file_.Close(); }

private:
    BinaryFile file_;
    std::vector<std::string> notes_;
    std::string notWritable_;
};
