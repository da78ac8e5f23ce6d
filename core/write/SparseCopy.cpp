/*
 * Finds which stretches of a file hold data and reads, writes, copies or zeroes ranges at explicit
 * offsets. The copy tries the kernel first and falls back to a buffer fed by the two read and
 * write loops, which retry short transfers and interrupted calls. Reads, writes and copies leave
 * the descriptors' file positions alone, but the search for data moves the one it is given.
 */
#include "write/SparseCopy.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// A list of stretches this long is joined over its shortest holes.
constexpr std::size_t kMaxExtents = 4096;

// Each pass joins neighbours whose hole is at most gap bytes, then doubles gap, so the list
// shrinks until it fits. With a gap of 4096, stretches 0 to 4096 and 8192 to 12288 become one of
// 12288 bytes. The swallowed hole is then treated as data, which costs space but changes no
// content, since it reads as zeros. The extents must come in ascending order.
std::vector<Extent> Joined(std::vector<Extent> extents) {
    for (std::int64_t gap = 4096; extents.size() > kMaxExtents; gap *= 2) {
        std::vector<Extent> joined;
        for (const Extent& extent : extents) {
            if (!joined.empty() && extent.Offset - joined.back().End() <= gap) {
                joined.back().Length = extent.End() - joined.back().Offset;
            } else {
                joined.push_back(extent);
            }
        }
        extents = std::move(joined);
    }
    return extents;
}

}  // namespace

std::vector<Extent> DataExtents(int descriptor, std::int64_t size) {
    std::vector<Extent> extents;
    if (size <= 0) return extents;
    for (std::int64_t at = 0; at < size;) {
        const off_t data = ::lseek(descriptor, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            return {{0, size}};         // the file system cannot tell: all of it is data
        }
        if (data >= size) break;
        off_t hole = ::lseek(descriptor, data, SEEK_HOLE);
        if (hole < 0) return {{0, size}};
        hole = std::min<off_t>(hole, static_cast<off_t>(size));
        // A stretch without length would leave the position where it was and the loop would not
        // end.
        if (hole <= data) return {{0, size}};
        extents.push_back({data, hole - data});
        at = hole;
        // Keeps the list bounded during the scan as well: past 16384 stretches it is brought down
        // to 4096 or fewer.
        if (extents.size() > 4 * kMaxExtents) extents = Joined(std::move(extents));
    }
    return Joined(std::move(extents));
}

bool WriteAllAt(int descriptor, std::int64_t offset, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t put =
            ::pwrite(descriptor, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        // A write that returns 0 sets no errno, so one is given here for the caller's message.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool ReadAllAt(int descriptor, std::int64_t offset, std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t got =
            ::pread(descriptor, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        // The end of the file came before size bytes were read, which pread does not report as an
        // error.
        if (got == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool CopyFileBytes(int from, std::int64_t fromOffset, int to, std::int64_t toOffset, std::int64_t length) {
    std::int64_t done = 0;
    while (done < length) {
        loff_t in = fromOffset + done;
        loff_t out = toOffset + done;
        // The kernel advances in and out, not the file positions. Progress is kept in done, so the
        // buffer loop below takes over exactly where the kernel stopped.
        const ssize_t put = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length - done), 0);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
                        errno == EPERM)) {
            break;  // these file systems cannot: the buffer does the rest
        }
        if (put < 0) return false;
        if (put == 0) {
            errno = EIO;  // the source ended early
            return false;
        }
        done += put;
    }
    std::vector<std::uint8_t> block;
    while (done < length) {
        if (block.empty()) block.resize(kCopyBlock);
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kCopyBlock));
        if (!ReadAllAt(from, fromOffset + done, block.data(), want) ||
            !WriteAllAt(to, toOffset + done, block.data(), want))
            return false;
        done += static_cast<std::int64_t>(want);
    }
    return true;
}

bool ZeroFileRange(int descriptor, std::int64_t offset, std::int64_t length) {
    if (length <= 0) return true;
    // With KEEP_SIZE a hole beyond the end does not make the file longer, while the zeros written
    // below do. A caller that needs a certain size has to set it afterwards.
    if (::fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length)) == 0)
        return true;
    static const std::array<std::uint8_t, 64 * 1024> zeros{};
    for (std::int64_t done = 0; done < length;) {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(length - done, zeros.size()));
        if (!WriteAllAt(descriptor, offset + done, zeros.data(), take)) return false;
        done += static_cast<std::int64_t>(take);
    }
    return true;
}
