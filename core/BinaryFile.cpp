/*
 * Reads and writes one regular file at given offsets, without a shared file position. Open checks
 * the target and resets the counters; ReadAt then goes straight to the file or, once
 * EnableReadCache has been called, through a page cache. Open, Close and WriteAt all drop that
 * cache, so it has to be enabled after opening and again after a write. The object owns its
 * descriptor, where -1 means closed, and a move hands it over.
 */
#include "BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

// A small direct-mapped cache of file pages: enough for the headers, the
// import descriptors, the thunk lists and the names of one walk, bounded in
// memory whatever the file says.
struct BinaryFile::PageCache {
    static constexpr std::size_t kPageSize = 64 * 1024;
    static constexpr std::size_t kSlots = 64;  // 4 MiB at most
    struct Slot {
        std::int64_t page = -1;
        std::size_t length = 0;  // bytes valid (short at the end of the file)
        std::array<std::uint8_t, kPageSize> bytes;  // filled by the read that claims the slot
    };
    // Slots are made on first use: a walk over a small file touches few.
    std::array<std::unique_ptr<Slot>, kSlots> slots;
};

BinaryFile::BinaryFile() = default;
// Defined here because destroying cache_ needs the complete PageCache type.
BinaryFile::~BinaryFile() { Close(); }

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(other.fd_),
      mode_(other.mode_),
      path_(std::move(other.path_)),
      cache_(std::move(other.cache_)),
      bytesRead_(other.bytesRead_),
      writeBudget_(other.writeBudget_) {
    // Without this the moved-from object's destructor would close the descriptor that now belongs
    // to this one.
    other.fd_ = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    // A self-move would otherwise close the file it is meant to keep.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        mode_ = other.mode_;
        path_ = std::move(other.path_);
        cache_ = std::move(other.cache_);
        bytesRead_ = other.bytesRead_;
        writeBudget_ = other.writeBudget_;
        other.fd_ = -1;
    }
    return *this;
}

bool BinaryFile::Open(const std::string& path, OpenMode mode, LinkPolicy links) {
    Close();
    const int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC |
                      (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Only regular files are targets: a folder, a pipe or a device would
    // block or read forever.
    struct stat info {};
    // O_NOFOLLOW refuses only a symbolic link as the last path component, so under Refuse a file
    // with a second hard link is turned away by its link count.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (links == LinkPolicy::Refuse && info.st_nlink != 1)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    mode_ = mode;
    path_ = path;
    bytesRead_ = 0;
    // A negative budget means that WriteAt has no limit.
    writeBudget_ = -1;
    return true;
}

void BinaryFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    cache_.reset();
}

// Asks the system on each call, so growth through WriteAt shows at once; -1 means closed or
// failed.
std::int64_t BinaryFile::Size() const {
    if (fd_ < 0) return -1;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

// Returns fewer bytes than asked at the end of the file or on an error. bytesRead_ counts what
// came from the file, so bytes served again from a cached page do not add to it.
std::size_t BinaryFile::ReadDirect(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytesRead_ += done;
    return done;
}

std::size_t BinaryFile::ReadCached(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // A read may span pages: 10 bytes at offset 65530 take 6 from page 0 and 4 from the start
        // of page 1.
        const std::int64_t position = offset + static_cast<std::int64_t>(done);
        const std::int64_t page = position / static_cast<std::int64_t>(PageCache::kPageSize);
        // Pages 64 apart share a slot, so page 64 evicts page 0.
        auto& held = cache_->slots[static_cast<std::size_t>(page) % PageCache::kSlots];
        // Skips zeroing the 64 KiB buffer; page and length still get their initial values, so the
        // new slot matches no page.
        if (!held) held = std::make_unique_for_overwrite<PageCache::Slot>();
        auto& slot = *held;
        if (slot.page != page) {
            slot.page = page;
            slot.length = ReadDirect(page * static_cast<std::int64_t>(PageCache::kPageSize), slot.bytes);
        }
        const std::size_t within = static_cast<std::size_t>(position - page * static_cast<std::int64_t>(PageCache::kPageSize));
        if (within >= slot.length) break;  // end of file
        const std::size_t take = std::min(slot.length - within, buffer.size() - done);
        std::memcpy(buffer.data() + done, slot.bytes.data() + within, take);
        done += take;
        if (slot.length < PageCache::kPageSize) break;  // the last page of the file
    }
    return done;
}

std::size_t BinaryFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    if (fd_ < 0 || offset < 0 || buffer.empty()) return 0;
    return cache_ ? ReadCached(offset, buffer) : ReadDirect(offset, buffer);
}

bool BinaryFile::WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) {
    if (data.empty()) return true;
    if (fd_ < 0 || mode_ != OpenMode::ReadWrite || offset < 0) return false;
    // Cached pages could hold the old bytes, so they go before the first write, even if that write
    // then fails.
    cache_.reset();
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t want = data.size() - done;
        // The budget caps the bytes written across calls. With 10 left and 16 to write, 10 bytes
        // reach the file and the next turn returns false, so a failed WriteAt may have changed
        // part of the range.
        if (writeBudget_ >= 0) {
            if (writeBudget_ == 0) return false;
            want = std::min<std::size_t>(want, static_cast<std::size_t>(writeBudget_));
        }
        const ssize_t put = ::pwrite(fd_, data.data() + done, want, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
        if (writeBudget_ >= 0) writeBudget_ -= put;
    }
    return true;
}

void BinaryFile::EnableReadCache() {
    if (!cache_) cache_ = std::make_unique<PageCache>();
}
