/*
 * Runs a check without root rights, so that file permissions apply to it. A caller that is not
 * root runs it directly; for root, a forked child changes its user, runs the check and sends the
 * text through a pipe, which the parent reads until it ends or a deadline passes. The outcome
 * separates a check that ran, even badly, from one that could not be set up.
 */
#include "UnprivilegedRun.h"

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropRights = 3;
constexpr int kChildTimeoutMs = 20000;

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A pipe may take only part of the text at once, so the rest is sent in further rounds.
void WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

UnprivilegedOutcome RunUnprivileged(const std::function<std::string()>& check) {
    if (::geteuid() != 0) return {true, check(), {}};

    int ends[2];
    if (::pipe(ends) != 0) return {false, {}, "cannot create a pipe to a child process"};
    Descriptor readEnd(ends[0]);
    Descriptor writeEnd(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) return {false, {}, "cannot start a child process"};
    if (child == 0) {
        readEnd.Close();
        // The user must change last: after setuid() the process has no right to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(kCannotDropRights);
        WriteWhole(writeEnd.Get(), check());
        ::_exit(0);
    }
    // While the parent holds this end open, read() would not report the end of the data.
    writeEnd.Close();

    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildTimeoutMs);
    bool timedOut = false;
    for (;;) {
        // Computed anew in each round, so interruptions and partial reads do not extend the
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watch{readEnd.Get(), POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&watch, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    // Also needed after the kill, so that no zombie process remains.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (timedOut) return {true, "<the check did not finish>", {}};
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDropRights)
        return {false, {}, "cannot change to the user nobody"};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {true, "<the check ended abnormally>", {}};
    return {true, result, {}};
}

void OpenForOtherUsers(const QString& path) {
    QFile::Permissions permissions = QFile::permissions(path) | QFile::ReadGroup | QFile::ReadOther;
    // Entering a folder takes the execute permission; reading alone would only list names.
    if (QFileInfo(path).isDir()) permissions |= QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(path, permissions);
}
