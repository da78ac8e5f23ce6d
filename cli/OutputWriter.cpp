/*
 * Brings a command's output and its failures to the user and records the exit status in the shared
 * CommandContext. Output goes to the raw descriptor when there is one, otherwise to the stream,
 * and a failed write ends in ReportError. Core failures and usage errors pass through that same
 * overload, which makes the text printable, stores the status and chooses plain lines or JSON.
 */
#include "OutputWriter.h"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>

#include "JsonWriter.h"
#include "io/TextUtils.h"

namespace {

// Writes all of text to descriptor, however the system splits it.
bool WriteAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // Zero counts as failure too: text would not shrink and the loop would never end.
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
    // Also reached when the flush above failed; the stream is then already in a failed state, so
    // this writes nothing and the error is reported below.
    context.Out.write(text.data(), static_cast<std::streamsize>(text.size()));
    context.Out.flush();
    if (!context.Out) ReportError(context, "Cannot write to standard output.", kExitFailure);
}

std::string PrintableMessage(std::string_view message, std::string_view path) {
    const auto appendLines = [](std::string& shown, std::string_view text) {
        for (std::size_t cut = text.find('\r'); cut != std::string_view::npos; cut = text.find('\r')) {
            AppendPrintable(shown, text.substr(0, cut));
            shown += '\n';
            text.remove_prefix(cut + 1);
        }
        AppendPrintable(shown, text);
    };
    std::string shown;
    shown.reserve(message.size());
    // An empty path would match at position 0 forever without shortening message.
    if (!path.empty()) {
        // The path is found before lines are split, so for the path "a\rb" its '\r' is escaped
        // while those around it still break lines.
        for (std::size_t at = message.find(path); at != std::string_view::npos; at = message.find(path)) {
            appendLines(shown, message.substr(0, at));
            AppendPrintable(shown, path);
            message.remove_prefix(at + path.size());
        }
    }
    appendLines(shown, message);
    return shown;
}

void ReportError(CommandContext& context, std::string_view message, int exitCode) {
    const std::string lines = PrintableMessage(message, context.File);
    // A later error replaces the status of an earlier one.
    context.ExitCode = exitCode;
    if (!context.JsonErrors) {
        context.Err << lines << '\n';
        return;
    }
    const nlohmann::ordered_json error = {
        {"error", lines},
        {"file", context.File.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(context.File)},
    };
    context.Err << JsonText(error) << '\n';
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
            // NothingWritten separates a refusal (3) from a write that began and was put back (4).
            return failure.NothingWritten ? kExitRefused : kExitPutBack;
    }
    return kExitFailure;
}

void ReportError(CommandContext& context, const Failure& failure) {
    ReportError(context, failure.Message, ExitCodeOf(failure));
}

void ReportUsageError(CommandContext& context, std::string_view message) {
    ReportError(context, message, kExitUsage);
    // Left out with JSON so that standard error holds only the object.
    if (!context.JsonErrors) context.Err << "Run with --help for more information.\n";
}
