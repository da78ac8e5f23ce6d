#pragma once
// An open file, or a span of bytes in memory, addressed by absolute byte
// offset: the one byte source that the byte access functions read and write
// through.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "io/FileDescriptor.h"

enum class OpenMode { ReadOnly, ReadWrite };

// Whether Open may follow a link. A file this program created itself (a
// temporary file in a folder others may write) is opened with Refuse: a
// link or a second name planted in its place since is never written through.
enum class LinkPolicy { Follow, Refuse };

class BinaryFile {
public:
    BinaryFile();
    ~BinaryFile();
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Opens an existing file; never creates one. Returns false (and stays
    // closed) when the file cannot be opened in that mode, or, with
    // LinkPolicy::Refuse, when path is a link or the file has another name.
    // A pipe, device, socket or folder is refused at once (never waited on):
    // NotRegularFile() then says so.
    bool Open(const std::string& path, OpenMode mode, LinkPolicy links = LinkPolicy::Follow);
    // The last Open failed because path names something other than a regular file.
    bool NotRegularFile() const { return notRegular_; }
    // ... and that something is a folder.
    bool IsDirectory() const { return directory_; }
    // The system's error number of the last Open that failed (0 after one
    // that worked, or when the refusal was this class's own).
    int OpenError() const { return openError_; }
    // Reads bytes that the caller keeps alive while this source is open, as
    // if they were a file named path. Read-only: every write fails.
    void OpenBytes(std::span<const std::uint8_t> bytes, std::string path = {});
    void Close();
    bool IsOpen() const { return fd_.IsOpen() || inMemory_; }
    bool IsWritable() const { return fd_.IsOpen() && mode_ == OpenMode::ReadWrite; }
    const std::string& Path() const { return path_; }
    // The open descriptor (-1 when closed), for copying between two files
    // inside the kernel.
    int NativeHandle() const { return fd_.Get(); }

    // Current size in bytes, or -1 when it cannot be queried.
    std::int64_t Size() const;

    // Reads up to buffer.size() bytes at offset; returns the count read
    // (short at the end of the file, 0 on failure or a negative offset).
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer);
    // Writes all of data at offset (a write past the end leaves zeros in the
    // gap). Returns false when any byte could not be written.
    bool WriteAt(std::int64_t offset, std::span<const std::uint8_t> data);
    // Cuts the file to size bytes (an undo of writes past its old end).
    // Returns false when the file is not open for writing or the cut fails.
    bool Truncate(std::int64_t size);

    // A reader that owns its handle for one load (summary, imports) may keep
    // read pages in memory for that load: a page cache that holds up to
    // kReadCacheBytes, so a walk over a file of that size reads each page of
    // it at most once, whatever order the file makes it read in; past that
    // the least recently used page goes. The file is taken to keep the size
    // it has at this call for the load. Writes through this handle drop the
    // cache. Handles shared with editing keep it off so that every call sees
    // the file's bytes as they are at that moment. Bytes in memory need none.
    void EnableReadCache();
    // Ends the cache: from here on every read sees the file as it is (an
    // edit loaded through a cache, then planned and written).
    void DisableReadCache();
    static constexpr std::size_t kReadCachePageSize = 64 * 1024;
    static constexpr std::size_t kReadCacheBytes = 64u << 20;
    // A read this large or larger goes to the file, around the cache.
    static constexpr std::size_t kReadCacheBypassBytes = 16 * kReadCachePageSize;

    // Bytes transferred from the file or the memory by ReadAt since Open
    // (for benchmarks and the walks' work limits).
    std::uint64_t BytesRead() const { return bytesRead_; }

    // Test seam: every write fails once this many more bytes have been
    // written (a full disk or a failing device). -1 means no limit.
    void SetWriteBudgetForTesting(std::int64_t bytes) { writeBudget_ = bytes; }

private:
    std::size_t ReadDirect(std::int64_t offset, std::span<std::uint8_t> buffer);
    std::size_t ReadCached(std::int64_t offset, std::span<std::uint8_t> buffer);
    std::size_t ReadMemory(std::int64_t offset, std::span<std::uint8_t> buffer);

    struct PageCache;
    FileDescriptor fd_;
    OpenMode mode_ = OpenMode::ReadOnly;
    std::string path_;
    std::unique_ptr<PageCache> cache_;
    std::span<const std::uint8_t> memory_;
    bool inMemory_ = false;
    std::uint64_t bytesRead_ = 0;
    std::int64_t writeBudget_ = -1;
    bool notRegular_ = false;
    bool directory_ = false;
    int openError_ = 0;
};
