#pragma once
// Writes a command's whole output to a stream and tells whether it arrived.

#include <ostream>
#include <string_view>

#include "CommandContext.h"

// Writes text to context.Out; on a failed write (a closed pipe, a full disk
// behind a redirection) says so on context.Err and sets the failure status.
void WriteOutput(CommandContext& context, std::string_view text);
