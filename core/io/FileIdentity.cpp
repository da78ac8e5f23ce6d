/*
 * Describes a file by the numbers statx reports, for an open descriptor or for a path. Both ways
 * share one helper, so their results can be compared.
 */
#include "io/FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::optional<FileIdentity> IdentityFromStatx(int folder, const char* path, int flags) {
    struct statx info {};
    if (::statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
    const auto nanoseconds = [](const struct statx_timestamp& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    FileIdentity identity;
    // Major in the upper 32 bits, minor in the lower: 8 and 1 give 0x800000001.
    identity.Device = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
    identity.Inode = info.stx_ino;
    identity.Size = static_cast<std::int64_t>(info.stx_size);
    identity.ModifiedNs = nanoseconds(info.stx_mtime);
    // Not every file system records a birth time; without the mask bit BornNs stays 0.
    if (info.stx_mask & STATX_BTIME) identity.BornNs = nanoseconds(info.stx_btime);
    return identity;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(int descriptor) {
    if (descriptor < 0) return std::nullopt;
    return IdentityFromStatx(descriptor, "", AT_EMPTY_PATH);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
    return IdentityFromStatx(AT_FDCWD, path.c_str(), 0);
}
