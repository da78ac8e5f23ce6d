#pragma once
// Runs the built brantle-cli as a separate process and collects what it wrote.

#include <string>
#include <vector>

struct CliRun {
    int ExitCode = -1;  // -1 when the process did not exit normally
    std::string Out;
    std::string Err;
};

// Runs brantle-cli with args. Standard output goes to stdoutPath when given
// (for example /dev/full), and is then not collected.
CliRun RunCli(const std::vector<std::string>& args, const std::string& stdoutPath = {});
// The same, started through wrapper (a program and its arguments, such as
// strace), which runs brantle-cli.
CliRun RunCliThrough(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                     const std::string& stdoutPath = {});
