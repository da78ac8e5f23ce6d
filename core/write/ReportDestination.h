#pragma once
// Where a report may be written: a new text file, or one that replaces an
// old report, never the file being reported on nor any other PE image.

#include <string>

#include "io/Failure.h"
#include "io/FileIdentity.h"

// The path the report replaces for outputPath: the file a symlink names
// (followed, so the link stays a link), or outputPath itself. Refused
// (nothing written) when that is the input file (same device and inode),
// something other than a regular file, or an existing PE image.
Result<std::string> ReportDestination(const std::string& outputPath, const FileIdentity& input);
