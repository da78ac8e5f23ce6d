#pragma once
// What every subcommand of brantle-cli shares: where it writes, and the exit
// status it leaves for main().

#include <iosfwd>
#include <memory>
#include <string>

namespace CLI {
class App;
}

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // the file cannot be read or is not a PE image, or an address is out of range
inline constexpr int kExitUsage = 2;    // the command line itself is wrong
// Refused, nothing written: no room, past the end, changed on disk, locked,
// not a regular file, not writable.
inline constexpr int kExitRefused = 3;
inline constexpr int kExitPutBack = 4;          // a write failed and the file was put back
inline constexpr int kExitChecksumDiffers = 5;  // checksum: the stored checksum differs from the computed one

struct CommandContext {
    std::ostream& Out;
    std::ostream& Err;
    int ExitCode = kExitSuccess;
    // Errors are written as one JSON object a line, {"error": ..., "file": ...}
    // (a command's --json asks for it), naming File, the file the command is on.
    bool JsonErrors = false;
    std::string File{};
    // A large result (a target's tens of thousands of import names) a command
    // hands over once its output is written: main() ends the process with
    // std::exit, which leaves it to the system rather than freeing it name by
    // name.
    std::shared_ptr<const void> KeptUntilExit{};
    // The descriptor behind Out when it is a file or pipe of its own (standard
    // output): the whole output then goes out in one write. -1 for any other
    // stream.
    int OutDescriptor = -1;
};

// Each command file registers its subcommand with one call from main().
void AddInfoCommand(CLI::App& app, CommandContext& context);
void AddReportCommand(CLI::App& app, CommandContext& context);
void AddConvertCommand(CLI::App& app, CommandContext& context);
void AddSetCommand(CLI::App& app, CommandContext& context);
void AddSectionCommand(CLI::App& app, CommandContext& context);
void AddRebuildCommand(CLI::App& app, CommandContext& context);
void AddScanCommand(CLI::App& app, CommandContext& context);
void AddChecksumCommand(CLI::App& app, CommandContext& context);
void AddUndoCommand(CLI::App& app, CommandContext& context);
void AddHistoryCommand(CLI::App& app, CommandContext& context);
void AddRecoverCommand(CLI::App& app, CommandContext& context);
