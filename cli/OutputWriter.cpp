#include "OutputWriter.h"

void WriteOutput(CommandContext& context, std::string_view text) {
    context.Out.write(text.data(), static_cast<std::streamsize>(text.size()));
    context.Out.flush();
    if (!context.Out) {
        context.Err << "Cannot write to standard output.\n";
        context.ExitCode = kExitFailure;
    }
}
