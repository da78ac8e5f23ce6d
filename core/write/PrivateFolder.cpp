#include "write/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Makes folder and the folders above it that are missing, private to the user.
bool MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

std::string OwnershipProblem(const struct stat& info) {
    if (info.st_uid != ::geteuid()) return "it belongs to user " + std::to_string(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
    return {};
}

}  // namespace

Result<FileDescriptor> OpenPrivateFolder(const std::string& folder, bool create) {
    if (folder.empty() || folder[0] != '/') {
        return Failure{FailureKind::CannotOpen, "the journal has no folder: this user has no home folder"};
    }
    if (create && !MakeFolders(folder)) {
        return Failure{FailureKind::CannotWrite,
                       "the journal " + folder + " cannot be created (" + std::strerror(errno) + ")"};
    }
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.IsOpen()) {
        const int error = errno;
        if (error == ENOENT && !create) return Failure{FailureKind::CannotOpen, "the journal " + folder + " is empty"};
        if (error == ELOOP || error == ENOTDIR) {
            return Failure{FailureKind::Refused,
                           "the journal " + folder + " is not private to this user: it is not a folder of its own"};
        }
        return Failure{FailureKind::CannotOpen,
                       "the journal " + folder + " cannot be opened (" + std::strerror(error) + ")"};
    }
    if (const std::string problem = PrivateFolderProblem(descriptor.Get()); !problem.empty()) {
        return Failure{FailureKind::Refused, "the journal " + folder + " is not private to this user: " + problem};
    }
    return descriptor;
}

std::string PrivateFolderProblem(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    return OwnershipProblem(info);
}

std::string PrivateFileProblem(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    return OwnershipProblem(info);
}
