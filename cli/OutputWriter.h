#pragma once
// Writes a command's whole output to a stream and tells whether it arrived.

#include <ostream>
#include <string>
#include <string_view>

#include "CommandContext.h"
#include "io/Failure.h"

// Writes text to context.Out; on a failed write (a closed pipe, a full disk
// behind a redirection) says so on context.Err and sets the failure status.
void WriteOutput(CommandContext& context, std::string_view text);

// A message of the core as text lines: its '\r' line breaks as '\n', and
// everything else printable (PrintableName), path included. Where the message
// names path (the command's file), a '\r' in the path is shown escaped with
// the rest of it rather than taken for a line break.
std::string PrintableMessage(std::string_view message, std::string_view path);

// Every failure of a command reaches the user here: message (lines joined by
// '\r' in the core's texts) on standard error, one line each, as
// PrintableMessage shows it with context.File, or as one JSON object when
// context.JsonErrors; and the exit status.
void ReportError(CommandContext& context, std::string_view message, int exitCode);
// The exit status for a failure of the core: 1 the file cannot be read or is
// not a PE image, 3 refused with nothing written, 4 a write failed and the
// file was put back.
int ExitCodeOf(const Failure& failure);
// A failure of the core: its message, with its exit status.
void ReportError(CommandContext& context, const Failure& failure);

// A command line that asks for something impossible: the message, the hint
// that every usage error of the program ends with, and the usage status.
// Nothing has been written when it is given.
void ReportUsageError(CommandContext& context, std::string_view message);
