#pragma once
// The file's bytes a few pages at a time, for a view that shows any part of
// a file of any size: each page is read when first shown and kept while it
// is among the last few used, so scrolling a file of gigabytes reads only
// what is on screen.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class BinaryFile;

class BytePages {
public:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kPagesKept = 32;

    BytePages() = default;
    // file outlives this, or Reset is called before it closes. size: the
    // file's size when it was loaded (what the view shows).
    void Reset(BinaryFile* file, std::int64_t size);
    // Forgets what was read: the next reads see the file as it is now.
    void Forget();

    std::int64_t Size() const { return size_; }
    // The byte at offset; nullopt past the end of what was loaded or where
    // the file can no longer be read (it was cut short since).
    std::optional<std::uint8_t> At(std::int64_t offset);

private:
    struct Page {
        std::int64_t Start = -1;
        std::vector<std::uint8_t> Bytes;  // short at the end of the file
        std::uint64_t LastUse = 0;
    };
    Page& PageAt(std::int64_t start);

    BinaryFile* file_ = nullptr;
    std::int64_t size_ = 0;
    std::array<Page, kPagesKept> pages_{};
    std::uint64_t uses_ = 0;
};
