#pragma once
// The journal's folder belongs to the user alone: what lies in it is written
// into targets, so a folder or an entry that anyone else could have made or
// changed is never used.

#include <string>

#include "io/Failure.h"
#include "io/FileDescriptor.h"

// Opens folder, checked on the open descriptor (no link followed at its
// last step): it must belong to the effective user and not be writable by
// group or others. With create, the folder and those above it that are
// missing are made first, mode 0700. A folder that does not exist (without
// create) is CannotOpen; one that is not private is Refused, its message
// "the journal FOLDER is not private to this user: WHY".
Result<FileDescriptor> OpenPrivateFolder(const std::string& folder, bool create);

// Whether an open folder belongs to the effective user and cannot be
// written by group or others; why not, otherwise.
std::string PrivateFolderProblem(int descriptor);

// Whether an open file belongs to the effective user, is a regular file and
// cannot be written by group or others; why not, otherwise.
std::string PrivateFileProblem(int descriptor);
