/*
 * Replaces a file's whole content through a temporary neighbour and a rename, and makes the
 * uniquely named files this needs. ReplaceFileAtomically asks FolderOfPath for the destination's
 * folder, has CreateUniqueFile claim a name there, then reopens that file to set its mode, write,
 * sync, close and rename it. The order matters: the rename comes last, so a failure at an earlier
 * step leaves the destination untouched. System call failures become text through errno, which
 * must be read before another call changes it.
 */
#include "AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

std::string Reason() { return std::strerror(errno); }

std::string RandomPart() {
    // The array holds 62 characters and a terminating zero, so sizeof is 63 and the subtraction
    // keeps the zero out of names.
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string part;
    for (int i = 0; i < 10; ++i) part.push_back(kAlphabet[device() % (sizeof kAlphabet - 1)]);
    return part;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        const int fd = fd_;
        // Cleared before closing, so the destructor after an explicit Close does not close the
        // same number twice.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR) continue;
        // A write may take only part of the data, so the loop resumes at done; a result of 0
        // counts as failure because retrying it could loop forever.
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
    // "/etc/hosts" gives "/etc", "/hosts" gives "/" and "hosts" gives ".".
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                             std::string& error) {
    std::string base = folder.empty() ? "." : folder;
    if (base.back() != '/') base.push_back('/');
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string candidate = base + prefix + RandomPart() + suffix;
        // O_EXCL with O_NOFOLLOW: an existing file or a planted link is never
        // opened, only a new file is made.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another try; an error such as a missing folder would fail all
        // 64 attempts alike.
        if (errno != EEXIST) {
            error = "Cannot create a temporary file in " + base + ": " + Reason() + ".";
            return {};
        }
    }
    error = "Cannot create a temporary file in " + base + ": no unused name was found.";
    return {};
}

WriteOutcome ReplaceFileAtomically(const std::string& path, std::string_view content) {
    WriteOutcome outcome;
    std::string error;
    // The same folder keeps both names on one file system, which rename requires.
    const std::string temporary = CreateUniqueFile(FolderOfPath(path), ".brantle-", ".tmp", error);
    if (temporary.empty()) {
        outcome.Error = "Cannot write " + path + ": " + error;
        return outcome;
    }
    // The argument, usually Reason(), is built before unlink runs, so the message keeps the errno
    // of the failed step.
    auto fail = [&](const std::string& what) {
        outcome.Error = "Cannot write " + path + ": " + what + ".";
        ::unlink(temporary.c_str());
        return outcome;
    };
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.Get() < 0) return fail(Reason());
    // The new file gets the old one's permissions, or the usual ones for a
    // new file.
    struct stat old {};
    // fchmod ignores the umask, so it is applied by hand: 0666 with umask 022 gives 0644.
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (::fchmod(file.Get(), mode) != 0) return fail(Reason());
    if (!WriteAll(file.Get(), content)) return fail(Reason());
    // The data must reach the disk before the rename makes it the destination's content.
    if (::fsync(file.Get()) != 0) return fail(Reason());
    // Closed explicitly because close can report a late write error, which the destructor would
    // drop.
    if (!file.Close()) return fail(Reason());
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(Reason());
    outcome.Ok = true;
    return outcome;
}
