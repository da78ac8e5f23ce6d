#pragma once
// What an interrupted write left in its target, read against its journal
// entry: nothing yet, part of it, all of it, or something no step of that
// write can have left (another program changed the file since, or the inode
// now belongs to another file). Recovery writes only in the first three
// cases.

#include "io/Failure.h"
#include "write/Journal.h"

enum class WriteLeft {
    Nothing,  // the target holds the old bytes and the old size
    Part,     // every byte is either the old one or the planned new one
    All,      // the target holds the new bytes and the new size
    Other,    // anything else: the file was changed by someone else
};

// Reads the target (open for reading) against the entry; a failure when the
// target or the entry cannot be read.
Result<WriteLeft> WhatTheWriteLeft(const Journal& journal, const JournalEntry& entry, int targetDescriptor);
