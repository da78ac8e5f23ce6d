#include "io/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "io/TerminationSignals.h"

namespace {

std::string Reason() { return std::strerror(errno); }

Failure SystemFailure() { return {FailureKind::CannotWrite, Reason()}; }

std::string RandomPart() {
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

bool WriteAll(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

struct UniqueFile {
    std::string Path;
    FileDescriptor File;  // open for writing
};

Result<UniqueFile> MakeUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix) {
    std::string base = folder.empty() ? "." : folder;
    if (base.back() != '/') base.push_back('/');
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = base + prefix + RandomPart() + suffix;
        // O_EXCL with O_NOFOLLOW: an existing file or a planted link is never
        // opened, only a new file is made.
        FileDescriptor file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.IsOpen()) return UniqueFile{std::move(candidate), std::move(file)};
        if (errno != EEXIST) {
            return Failure{FailureKind::CannotWrite,
                           "Cannot create a temporary file in " + base + ": " + Reason() + "."};
        }
    }
    return Failure{FailureKind::CannotWrite,
                   "Cannot create a temporary file in " + base + ": no unused name was found."};
}

// Makes a rename in folder durable; a folder that cannot be synced (some
// file systems refuse) still holds the renamed file.
void SyncFolder(const std::string& folder) {
    const FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.IsOpen()) ::fsync(handle.Get());
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<std::string> CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix) {
    Result<UniqueFile> made = MakeUniqueFile(folder, prefix, suffix);
    if (!made) return made.error();
    return std::move(made.value().Path);
}

Status FlushFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen() || ::fsync(file.Get()) != 0 || !file.Close()) return SystemFailure();
    return {};
}

Result<ReplacementFile> ReplacementFile::Create(const std::string& target, const std::string& folder,
                                                const std::string& prefix, const std::string& suffix) {
    // Held back before the file exists, so that no moment leaves it behind.
    auto held = std::make_unique<DeferTerminationSignals>();
    Result<UniqueFile> made = MakeUniqueFile(folder, prefix, suffix);
    if (!made) return made.error();
    return ReplacementFile(std::move(held), target, std::move(made.value().Path), std::move(made.value().File));
}

ReplacementFile::ReplacementFile(std::unique_ptr<DeferTerminationSignals> held, std::string target, std::string path,
                                 FileDescriptor file)
    : signals_(std::move(held)), target_(std::move(target)), path_(std::move(path)), file_(std::move(file)) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : signals_(std::move(other.signals_)),
      target_(std::move(other.target_)),
      path_(std::exchange(other.path_, {})),
      file_(std::move(other.file_)),
      completed_(other.completed_),
      committed_(other.committed_) {}

ReplacementFile::~ReplacementFile() {
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

bool ReplacementFile::Interrupted() const { return signals_->Interrupted(); }

Status ReplacementFile::Complete(Permissions permissions) {
    if (!file_.IsOpen()) return Failure{FailureKind::CannotWrite, std::strerror(EBADF)};
    if (permissions == Permissions::LikeTarget) {
        struct stat target {};
        if (::stat(target_.c_str(), &target) == 0) {
            // Owner first: a change of owner clears the set-id bits that the
            // mode then puts back. Only root may give a file away; the group
            // follows where the user is a member, and a refusal keeps ours.
            if (::fchown(file_.Get(), target.st_uid, target.st_gid) != 0) {
                [[maybe_unused]] const int groupOnly = ::fchown(file_.Get(), static_cast<uid_t>(-1), target.st_gid);
            }
            if (::fchmod(file_.Get(), target.st_mode & 07777) != 0) return SystemFailure();
        } else if (::fchmod(file_.Get(), 0666 & ~CurrentUmask()) != 0) {
            return SystemFailure();
        }
    }
    if (::fsync(file_.Get()) != 0 || !file_.Close()) return SystemFailure();
    completed_ = true;
    return {};
}

Status ReplacementFile::Commit() {
    if (!completed_) {
        if (Status completed = Complete(Permissions::LikeTarget); !completed) return completed;
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) return SystemFailure();
    committed_ = true;
    SyncFolder(FolderOfPath(target_));
    return {};
}

Status ReplaceFileAtomically(const std::string& path, std::string_view content) {
    const auto fail = [&path](FailureKind kind, const std::string& what) {
        return Failure{kind, "Cannot write " + path + ": " + what};
    };
    Result<ReplacementFile> created = ReplacementFile::Create(path, FolderOfPath(path), ".brantle-", ".tmp");
    if (!created) return fail(created.error().Kind, created.error().Message);
    ReplacementFile& replacement = created.value();
    if (!WriteAll(replacement.Descriptor(), content)) return fail(FailureKind::CannotWrite, Reason() + ".");
    // The last moment to stop: after it the file is replaced.
    if (replacement.Interrupted()) return fail(FailureKind::Interrupted, "interrupted.");
    if (Status committed = replacement.Commit(); !committed) {
        return fail(committed.error().Kind, committed.error().Message + ".");
    }
    return {};
}
