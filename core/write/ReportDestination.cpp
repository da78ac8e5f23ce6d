#include "write/ReportDestination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "io/BinaryFile.h"
#include "pe/PeSummary.h"

namespace {

// The path a chain of symlinks ends at (which need not exist yet); at most
// a few links are followed, as the system does.
std::string FollowLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0) return path;
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.front() != '/') {
            const std::size_t slash = path.rfind('/');
            // A relative target counts from the link's own folder: out/latest pointing at r.txt
            // becomes out/r.txt. A link path without a slash leaves the target relative to the
            // working directory.
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    return path;
}

}  // namespace

Result<std::string> ReportDestination(const std::string& outputPath, const FileIdentity& input) {
    const std::string destination = FollowLinks(outputPath);
    const auto refused = [&outputPath](const std::string& why) {
        return Failure{FailureKind::Refused,
                       "Cannot write the report to " + outputPath + ": " + why + "\rNothing was written.", true};
    };
    struct stat info {};
    if (::stat(destination.c_str(), &info) != 0) return destination;  // a new file
    if (input.Known() && input.SameFile(IdentityOfPath(destination).value_or(FileIdentity{}))) {
        return refused("it is the file being reported on.");
    }
    // Tested before the open below, since opening a FIFO for reading can block until a writer
    // appears.
    if (!S_ISREG(info.st_mode)) return refused("it is not a regular file.");
    BinaryFile existing;
    if (existing.Open(destination, OpenMode::ReadOnly)) {
        TFileStruct summary;
        ReadPeInfo(existing, summary);
        if (summary.Status == kStatusLoaded) return refused("it is a PE image, not a report.");
    }
    return destination;
}
