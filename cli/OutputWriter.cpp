#include "OutputWriter.h"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Writes all of text to descriptor, however the system splits it.
bool WriteAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

void WriteOutput(CommandContext& context, std::string_view text) {
    // The stream may hold earlier text of its own; it goes first.
    if (context.OutDescriptor >= 0 && context.Out.flush()) {
        if (!WriteAll(context.OutDescriptor, text))
            ReportError(context, "Cannot write to standard output.", kExitFailure);
        return;
    }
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

int ExitCodeOf(const Failure& failure) {
    switch (failure.Kind) {
        case FailureKind::NotPe:
        case FailureKind::CannotRead:
            return kExitFailure;
        case FailureKind::CannotOpen:
            // A file that cannot be read, or one that cannot be written to.
            return failure.NothingWritten ? kExitRefused : kExitFailure;
        case FailureKind::NoRoom:
        case FailureKind::Refused:
        case FailureKind::Locked:
        case FailureKind::ChangedOnDisk:
            return kExitRefused;
        case FailureKind::CannotWrite:
        case FailureKind::Interrupted:
            return failure.NothingWritten ? kExitRefused : kExitPutBack;
    }
    return kExitFailure;
}

void ReportError(CommandContext& context, const Failure& failure) {
    ReportError(context, failure.Message, ExitCodeOf(failure));
}

void ReportUsageError(CommandContext& context, std::string_view message) {
    ReportError(context, message, kExitUsage);
    if (!context.JsonErrors) context.Err << "Run with --help for more information.\n";
}
