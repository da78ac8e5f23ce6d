#include "io/BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

// File pages kept for one load. Pages are made on first use, so a walk over
// a small file holds little; up to kReadCacheBytes no page is ever read
// twice, so no order of reads that a file can ask for makes the cache
// thrash. A larger file evicts its least recently used page, and the walks
// bound the bytes they read (BytesRead).
struct BinaryFile::PageCache {
    static constexpr std::size_t kMaxPages = kReadCacheBytes / kReadCachePageSize;
    struct Page {
        std::int64_t number = -1;
        std::size_t length = 0;                              // bytes valid (short at the end of the file)
        std::uint64_t lastUse = 0;                           // for eviction
        std::array<std::uint8_t, kReadCachePageSize> bytes;  // filled by the read that makes the page
    };
    std::vector<std::unique_ptr<Page>> pages;
    std::unordered_map<std::int64_t, Page*> byNumber;
    // Most reads fall in a page read a moment ago (a list's page, its names'
    // pages): looked up here first, by page number, before the map.
    std::array<Page*, 64> recent{};
    std::uint64_t clock = 0;
    // The size when the load began: offsets past it take no page, however
    // many of them a file names.
    std::int64_t fileSize = 0;

    Page* Find(std::int64_t number) {
        Page*& slot = recent[static_cast<std::uint64_t>(number) % recent.size()];
        if (slot && slot->number == number) return slot;
        const auto found = byNumber.find(number);
        if (found == byNumber.end()) return nullptr;
        slot = found->second;
        return slot;
    }

    // A slot for a page not held: a new one, or the least recently used one,
    // forgotten. The scan over every page only comes with a page read
    // again from a file larger than the cache, next to a 64 KiB read.
    Page& Claim() {
        if (pages.size() < kMaxPages) return *pages.emplace_back(std::make_unique_for_overwrite<Page>());
        Page* oldest = pages.front().get();
        for (const auto& page : pages) {
            if (page->lastUse < oldest->lastUse) oldest = page.get();
        }
        byNumber.erase(oldest->number);
        return *oldest;
    }
};

BinaryFile::BinaryFile() = default;
BinaryFile::~BinaryFile() { Close(); }

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      mode_(other.mode_),
      path_(std::move(other.path_)),
      cache_(std::move(other.cache_)),
      memory_(other.memory_),
      inMemory_(other.inMemory_),
      bytesRead_(other.bytesRead_),
      writeBudget_(other.writeBudget_),
      notRegular_(other.notRegular_),
      directory_(other.directory_),
      openError_(other.openError_) {
    other.memory_ = {};
    other.inMemory_ = false;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::move(other.fd_);
        mode_ = other.mode_;
        path_ = std::move(other.path_);
        cache_ = std::move(other.cache_);
        memory_ = other.memory_;
        inMemory_ = other.inMemory_;
        bytesRead_ = other.bytesRead_;
        writeBudget_ = other.writeBudget_;
        notRegular_ = other.notRegular_;
        directory_ = other.directory_;
        openError_ = other.openError_;
        other.memory_ = {};
        other.inMemory_ = false;
    }
    return *this;
}

bool BinaryFile::Open(const std::string& path, OpenMode mode, LinkPolicy links) {
    Close();
    // Opened without blocking: a pipe named here would otherwise wait for a
    // writer forever before the check below could refuse it.
    const int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK |
                      (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0);
    notRegular_ = false;
    directory_ = false;
    openError_ = 0;
    FileDescriptor file;
    do {
        file = FileDescriptor(::open(path.c_str(), flags));
    } while (!file.IsOpen() && errno == EINTR);
    if (!file.IsOpen()) {
        openError_ = errno;
        // A folder cannot be opened for writing: it is refused as what it is.
        struct stat info {};
        const bool found = ::stat(path.c_str(), &info) == 0;
        if (openError_ == EISDIR || (found && !S_ISREG(info.st_mode))) {
            notRegular_ = true;
            directory_ = openError_ == EISDIR || S_ISDIR(info.st_mode);
            errno = EINVAL;
        }
        return false;
    }
    // Only regular files are targets: a folder, a pipe or a device would
    // block or read forever.
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        openError_ = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        notRegular_ = true;
        directory_ = S_ISDIR(info.st_mode);
        errno = EINVAL;
        return false;
    }
    if (links == LinkPolicy::Refuse && info.st_nlink != 1) return false;
    ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    fd_ = std::move(file);
    mode_ = mode;
    path_ = path;
    bytesRead_ = 0;
    writeBudget_ = -1;
    return true;
}

void BinaryFile::OpenBytes(std::span<const std::uint8_t> bytes, std::string path) {
    Close();
    memory_ = bytes;
    inMemory_ = true;
    mode_ = OpenMode::ReadOnly;
    path_ = std::move(path);
    bytesRead_ = 0;
    writeBudget_ = -1;
}

void BinaryFile::Close() {
    fd_.Close();
    cache_.reset();
    memory_ = {};
    inMemory_ = false;
}

std::int64_t BinaryFile::Size() const {
    if (inMemory_) return static_cast<std::int64_t>(memory_.size());
    if (!fd_.IsOpen()) return -1;
    struct stat info {};
    if (::fstat(fd_.Get(), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::size_t BinaryFile::ReadDirect(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd_.Get(), buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytesRead_ += done;
    return done;
}

std::size_t BinaryFile::ReadCached(std::int64_t offset, std::span<std::uint8_t> buffer) {
    constexpr auto kPageSize = static_cast<std::int64_t>(kReadCachePageSize);
    PageCache& cache = *cache_;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::int64_t position = offset + static_cast<std::int64_t>(done);
        if (position >= cache.fileSize) break;
        const std::int64_t number = position / kPageSize;
        PageCache::Page* page = cache.Find(number);
        if (!page) {
            page = &cache.Claim();
            page->number = number;
            page->length = ReadDirect(number * kPageSize, page->bytes);
            cache.byNumber[number] = page;
        }
        page->lastUse = ++cache.clock;
        const std::size_t within = static_cast<std::size_t>(position - number * kPageSize);
        if (within >= page->length) break;  // end of file
        const std::size_t take = std::min(page->length - within, buffer.size() - done);
        std::memcpy(buffer.data() + done, page->bytes.data() + within, take);
        done += take;
        if (page->length < kReadCachePageSize) break;  // the last page of the file
    }
    return done;
}

std::size_t BinaryFile::ReadMemory(std::int64_t offset, std::span<std::uint8_t> buffer) {
    if (offset >= static_cast<std::int64_t>(memory_.size())) return 0;
    const std::size_t from = static_cast<std::size_t>(offset);
    const std::size_t take = std::min(buffer.size(), memory_.size() - from);
    std::memcpy(buffer.data(), memory_.data() + from, take);
    bytesRead_ += take;
    return take;
}

std::size_t BinaryFile::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    if (offset < 0 || buffer.empty()) return 0;
    if (inMemory_) return ReadMemory(offset, buffer);
    if (!fd_.IsOpen()) return 0;
    // A read of many pages at once is a pass over the file (the checksum's):
    // it reads each byte once, and copying it through fresh pages of the
    // cache would only cost it time and memory.
    return cache_ && buffer.size() < kReadCacheBypassBytes ? ReadCached(offset, buffer) : ReadDirect(offset, buffer);
}

bool BinaryFile::WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) {
    if (data.empty()) return true;
    if (!fd_.IsOpen() || mode_ != OpenMode::ReadWrite || offset < 0) return false;
    cache_.reset();
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t want = data.size() - done;
        if (writeBudget_ >= 0) {
            if (writeBudget_ == 0) {
                errno = ENOSPC;  // as a full disk says it
                return false;
            }
            want = std::min<std::size_t>(want, static_cast<std::size_t>(writeBudget_));
        }
        const ssize_t put =
            ::pwrite(fd_.Get(), data.data() + done, want, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
        if (writeBudget_ >= 0) writeBudget_ -= put;
    }
    return true;
}

bool BinaryFile::Truncate(std::int64_t size) {
    if (!fd_.IsOpen() || mode_ != OpenMode::ReadWrite || size < 0) return false;
    cache_.reset();
    while (::ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void BinaryFile::DisableReadCache() { cache_.reset(); }

void BinaryFile::EnableReadCache() {
    if (cache_ || inMemory_) return;
    cache_ = std::make_unique<PageCache>();
    cache_->fileSize = std::max<std::int64_t>(Size(), 0);
}
