#pragma once
// Whole-file replacement: the new content goes to a complete temporary file
// beside the destination, which is then renamed over it, so the old file
// stays until the new one is whole.

#include <string>
#include <string_view>

struct WriteOutcome {
    bool Ok = false;
    std::string Error;  // what failed, in words, naming the file
};

WriteOutcome ReplaceFileAtomically(const std::string& path, std::string_view content);

// A new, empty file created exclusively in folder (ending in '/' or not) with
// a unique name made of prefix, random characters and suffix; never follows
// an existing file or link. Returns the path, or "" with error set.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                             std::string& error);

// The folder part of path ("." when it has none).
std::string FolderOfPath(const std::string& path);
