#include "OutputWriter.h"

#include <nlohmann/json.hpp>
#include <string>

void WriteOutput(CommandContext& context, std::string_view text) {
    context.Out.write(text.data(), static_cast<std::streamsize>(text.size()));
    context.Out.flush();
    if (!context.Out) ReportError(context, "Cannot write to standard output.", kExitFailure);
}

void ReportError(CommandContext& context, std::string_view message, int exitCode) {
    std::string lines(message);
    for (char& c : lines) {
        if (c == '\r') c = '\n';
    }
    context.ExitCode = exitCode;
    if (!context.JsonErrors) {
        context.Err << lines << '\n';
        return;
    }
    const nlohmann::ordered_json error = {
        {"error", lines},
        {"file", context.File.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(context.File)},
    };
    // A path that is not UTF-8 keeps its place with U+FFFD.
    context.Err << error.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void ReportError(CommandContext& context, const Failure& failure) {
    ReportError(context, failure.Message, kExitFailure);
}

void ReportUsageError(CommandContext& context, std::string_view message) {
    ReportError(context, message, kExitUsage);
    if (!context.JsonErrors) context.Err << "Run with --help for more information.\n";
}
