/*
 * Runs a command to its end and hands back its exit code and what it wrote. Both output streams go
 * to files, read only after the child has ended, so a child that writes a lot never blocks on a
 * full pipe. A failure to open a file or start the program throws; a failing exit code is just
 * returned.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "PeBuilder.h"

extern char** environ;

namespace {

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Owns the file actions of one spawn.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

int OpenForOutput(const std::string& path) {
    // The child keeps only the copies dup2 makes as its streams 1 and 2, since dup2 clears the
    // close-on-exec flag on them.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

CliRun RunCli(const std::vector<std::string>& args, const std::string& stdoutPath) {
    return RunCliThrough({}, args, stdoutPath);
}

CliRun RunCliThrough(const std::vector<std::string>& wrapper, const std::vector<std::string>& args,
                     const std::string& stdoutPath) {
    const TempDir folder;
    const std::string outPath = stdoutPath.empty() ? folder.FilePath("stdout") : stdoutPath;
    const std::string errPath = folder.FilePath("stderr");
    const Descriptor out(OpenForOutput(outPath));
    const Descriptor err(OpenForOutput(errPath));

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.Get(), out.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.Get(), err.Get(), STDERR_FILENO);

    // Wrapper {"strace", "-f"} with args {"info", "a.exe"} runs strace -f, then the CLI path, info
    // and a.exe; with no wrapper the CLI path is argv[0].
    std::vector<std::string> argvText = wrapper;
    argvText.push_back(BRANTLE_CLI_PATH);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into argvText's strings, so argvText must not change until the spawn is
    // done.
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + argvText[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {}
    CliRun run;
    // A child ended by a signal has no exit code and gives -1.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (stdoutPath.empty()) run.Out = ReadText(outPath);
    run.Err = ReadText(errPath);
    return run;
}
