#pragma once
// What an analyst compares files by: the file's digests and each section's
// MD5 and entropy. The imphash is made from the import list when shown.

#include <optional>

#include "triage/Digest.h"
#include "triage/SectionDigests.h"

struct TTriageFacts {
    // nullopt when the whole file was not read: the load skipped it, the
    // file is larger than kMaxChecksumFileSize, or a read failed.
    std::optional<TFileDigests> File;
    // The load chose not to read the whole file (scan --fast).
    bool WholeFileSkipped = false;
    // ... and its front end reads it next: the digests are on their way.
    bool WholeFileLater = false;
    TSectionDigests Sections;
};
