// info on a large file tells how far its read of the whole file got, on a
// terminal only: one line written over and erased at the end, nothing of it
// on standard output, and nothing at all for a small file, for --fast, or
// when standard error is a pipe or a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "PeBuilder.h"

namespace {

struct TerminalRun {
    int ExitCode = -1;
    std::string Terminal;  // what standard error wrote to the terminal
    std::string Out;       // standard output, into a file
};

// Runs brantle-cli with its standard input and error on a new terminal and
// its standard output into a file.
TerminalRun RunOnTerminal(const std::vector<std::string>& args) {
    const TempDir folder;
    const std::string outPath = folder.FilePath("stdout");
    std::vector<std::string> words{BRANTLE_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    TerminalRun run;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) return run;
    if (pid == 0) {
        // Only calls a forked child of a threaded process may make.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the child's side is closed
        run.Terminal.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes out = ReadWholeFile(outPath);
    run.Out.assign(out.begin(), out.end());
    return run;
}

TEST(CliProgressTest, ALargeFileShowsItsReadOnATerminalOnly) {
    const TempDir folder;
    const std::string small = folder.WriteFile("small.exe", ReadWholeFile(RealFixturePath("hello.exe")));
    // 300 MiB, past the 256 MiB from which the read is told; a hole after
    // the program, so it costs no disk.
    const std::string large = folder.WriteFile("large.exe", ReadWholeFile(RealFixturePath("hello.exe")));
    ASSERT_EQ(::truncate(large.c_str(), std::int64_t{300} << 20), 0);

    const struct {
        const char* What;
        std::vector<std::string> Args;
        bool Told;
    } cases[] = {
        {"a large file", {"info", "--json", large}, true},
        {"a large file, --all", {"info", "--all", large}, true},
        {"--fast reads no whole file", {"info", "--json", "--fast", large}, false},
        {"a small file", {"info", "--json", small}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TerminalRun run = RunOnTerminal(c.Args);
        ASSERT_EQ(run.ExitCode, 0) << run.Terminal;
        if (c.Told) {
            EXPECT_NE(run.Terminal.find("\rReading " + large + ": 0%"), std::string::npos) << run.Terminal;
            EXPECT_NE(run.Terminal.find("%"), std::string::npos);
            EXPECT_EQ(run.Terminal.substr(run.Terminal.size() - 4), "\r\x1b[K") << "the line is erased at the end";
        } else {
            EXPECT_EQ(run.Terminal, "");
        }
        EXPECT_EQ(run.Out.find("Reading"), std::string::npos) << "standard output holds the output alone";
        if (c.Args[1] == "--json") {
            EXPECT_TRUE(nlohmann::json::accept(run.Out)) << "the JSON whole";
        }
    }
    // Standard error into a file, as a script or a test has it.
    const CliRun piped = RunCli({"info", "--json", large});
    ASSERT_EQ(piped.ExitCode, 0);
    EXPECT_EQ(piped.Err, "");
}

}  // namespace
