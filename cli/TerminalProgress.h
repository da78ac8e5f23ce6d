#pragma once
// How far a long read of a file got, on a terminal: one line, written over
// as the read goes on and erased when it ends, so that what stays on the
// screen is the command's own output.

#include <cstdint>
#include <ostream>
#include <string>

#include "triage/FileContents.h"

// Below this a whole-file pass takes well under a second: it is not told.
inline constexpr std::uint64_t kProgressFromBytes = std::uint64_t{256} << 20;

// "Reading NAME: 42%" on terminal whenever the percentage changes, for a
// file larger than kProgressFromBytes; the line erased once the whole file
// is read. terminal must outlive what it returns. The caller checks that
// terminal is one.
WholeFileProgress TerminalProgress(std::ostream& terminal, std::string name);
