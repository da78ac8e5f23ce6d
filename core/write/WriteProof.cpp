#include "write/WriteProof.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

// The running verdict: whether every byte read so far is old, new, either.
struct Verdict {
    bool AllOld = true;
    bool AllNew = true;
    bool Other = false;
};

Failure Unreadable(const std::string& path) {
    return Failure{FailureKind::CannotRead,
                   "Cannot read " + path + " to check it against the journal (" + std::strerror(errno) + ")."};
}

// Whether [from, to) of the target reads as zeros; a failure when it cannot
// be read. Holes are not read.
Result<bool> ReadsAsZeros(int descriptor, std::int64_t from, std::int64_t to, const std::string& path) {
    std::vector<std::uint8_t> block;
    for (const Extent& extent : DataExtents(descriptor, to)) {
        const std::int64_t start = std::max(extent.Offset, from);
        for (std::int64_t at = start; at < extent.End();) {
            const auto take = static_cast<std::size_t>(std::min<std::int64_t>(extent.End() - at, kBlock));
            block.resize(take);
            if (!ReadAllAt(descriptor, at, block.data(), take)) return Unreadable(path);
            if (std::any_of(block.begin(), block.end(), [](std::uint8_t b) { return b != 0; })) return false;
            at += static_cast<std::int64_t>(take);
        }
    }
    return true;
}

Result<WriteLeft> RangesLeft(const Journal& journal, const JournalEntry& entry, int descriptor, std::int64_t size) {
    const bool grows = entry.NewSize > entry.OldSize;
    // Zeros are appended before the changes, and a cut comes last.
    const bool sizeFits =
        grows ? size >= entry.OldSize && size <= entry.NewSize : size == entry.OldSize || size == entry.NewSize;
    if (!sizeFits) return WriteLeft::Other;
    const Result<std::vector<std::uint8_t>> oldBytes = journal.OldBytes(entry);
    if (!oldBytes) return oldBytes.error();
    const Result<std::vector<std::uint8_t>> newBytes = journal.NewBytes(entry);
    if (!newBytes) return newBytes.error();
    Verdict verdict;
    verdict.AllOld = size == entry.OldSize;
    verdict.AllNew = size == entry.NewSize;
    std::size_t at = 0;
    std::vector<std::uint8_t> now;
    for (std::size_t i = 0; i < entry.Ranges.size(); ++i) {
        const JournalRange& range = entry.Ranges[i];
        const std::int64_t inside = std::clamp<std::int64_t>(size - range.Offset, 0, range.Length);
        now.resize(static_cast<std::size_t>(inside));
        if (inside > 0 && !ReadAllAt(descriptor, range.Offset, now.data(), now.size())) return Unreadable(entry.Target);
        const std::uint8_t* old = oldBytes.value().data() + at;
        if (i < entry.NewRanges) {
            const std::uint8_t* planned = newBytes.value().data() + at;
            // A change cut off by a smaller new size is gone only once cut.
            if (inside < range.Length && size != entry.NewSize) return WriteLeft::Other;
            for (std::size_t k = 0; k < now.size(); ++k) {
                const bool isOld = now[k] == old[k];
                const bool isNew = now[k] == planned[k];
                if (!isOld && !isNew) return WriteLeft::Other;
                verdict.AllOld = verdict.AllOld && isOld;
                verdict.AllNew = verdict.AllNew && isNew;
            }
        } else if (!std::equal(now.begin(), now.end(), old)) {
            // The old end of a file the write cuts: untouched until the cut.
            return WriteLeft::Other;
        }
        at += static_cast<std::size_t>(range.Length);
    }
    // The zeros a growing write appends.
    if (grows && size > entry.OldSize) {
        const Result<bool> zeros = ReadsAsZeros(descriptor, entry.OldSize, size, entry.Target);
        if (!zeros) return zeros.error();
        if (!zeros.value()) return WriteLeft::Other;
    }
    if (verdict.AllNew) return WriteLeft::All;
    if (verdict.AllOld) return WriteLeft::Nothing;
    return WriteLeft::Part;
}

// A whole-file write is written over the target page by page from its new
// content: each page must be the old page or the planned new one, known by
// its digest (pages outside the new content's data are zeros).
Result<WriteLeft> WholeFileLeft(const Journal& journal, const JournalEntry& entry, int descriptor, std::int64_t size) {
    const std::int64_t low = std::min(entry.OldSize, entry.NewSize);
    const std::int64_t high = std::max(entry.OldSize, entry.NewSize);
    if (size < low || size > high) return WriteLeft::Other;
    // The file grows a page at a time, or ends where one of the writes left it.
    if (size != entry.OldSize && size != entry.NewSize && size % kJournalPageSize != 0) return WriteLeft::Other;
    const Result<std::vector<Sha256Digest>> digests = journal.PageDigests(entry);
    if (!digests) return digests.error();
    Result<FileDescriptor> old = journal.OpenEntry(entry);
    if (!old) return old.error();

    Verdict verdict;
    verdict.AllOld = size == entry.OldSize;
    verdict.AllNew = size == entry.NewSize;
    std::vector<std::uint8_t> now(static_cast<std::size_t>(kJournalPageSize));
    std::vector<std::uint8_t> was(static_cast<std::size_t>(kJournalPageSize));
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(kJournalPageSize), 0);
    // Where each stretch of the new content's data starts in the digests.
    std::vector<std::size_t> firstDigest;
    std::size_t pages = 0;
    for (const Extent& data : entry.NewData) {
        firstDigest.push_back(pages);
        pages += static_cast<std::size_t>((data.Length + kJournalPageSize - 1) / kJournalPageSize);
    }
    std::size_t extent = 0;
    for (std::int64_t page = 0; page < size; page += kJournalPageSize) {
        const auto length = static_cast<std::size_t>(std::min(kJournalPageSize, size - page));
        if (!ReadAllAt(descriptor, page, now.data(), length)) return Unreadable(entry.Target);
        const std::span<const std::uint8_t> current(now.data(), length);
        const auto oldLength =
            static_cast<std::size_t>(std::clamp<std::int64_t>(entry.OldSize - page, 0, kJournalPageSize));
        if (oldLength > 0 && !ReadAllAt(old.value().Get(), page, was.data(), oldLength))
            return Unreadable(journal.EntryPath(entry));
        const bool isOld = oldLength == length && std::equal(current.begin(), current.end(), was.begin());
        const auto newLength =
            static_cast<std::size_t>(std::clamp<std::int64_t>(entry.NewSize - page, 0, kJournalPageSize));
        // The page of the new content's end, in a file not cut yet, goes on
        // with the old bytes.
        const bool tailIsOld =
            newLength == length || (newLength < length && oldLength >= length &&
                                    std::equal(current.begin() + static_cast<std::ptrdiff_t>(newLength), current.end(),
                                               was.begin() + static_cast<std::ptrdiff_t>(newLength)));
        bool isNew = false;
        if (newLength > 0 && tailIsOld && (verdict.AllNew || !isOld)) {
            const std::span<const std::uint8_t> planned = current.first(newLength);
            while (extent < entry.NewData.size() && entry.NewData[extent].End() <= page) ++extent;
            if (extent < entry.NewData.size() && entry.NewData[extent].Offset <= page) {
                const std::size_t index =
                    firstDigest[extent] +
                    static_cast<std::size_t>((page - entry.NewData[extent].Offset) / kJournalPageSize);
                isNew = index < digests.value().size() && Sha256::Of(planned) == digests.value()[index];
            } else {
                isNew = std::equal(planned.begin(), planned.end(), zeros.begin());
            }
        }
        if (!isOld && !isNew) return WriteLeft::Other;
        verdict.AllOld = verdict.AllOld && isOld;
        verdict.AllNew = verdict.AllNew && isNew;
    }
    if (verdict.AllNew) return WriteLeft::All;
    if (verdict.AllOld) return WriteLeft::Nothing;
    return WriteLeft::Part;
}

}  // namespace

Result<WriteLeft> WhatTheWriteLeft(const Journal& journal, const JournalEntry& entry, int targetDescriptor) {
    struct stat info {};
    if (::fstat(targetDescriptor, &info) != 0) return Unreadable(entry.Target);
    const std::int64_t size = info.st_size;
    return entry.WholeFile ? WholeFileLeft(journal, entry, targetDescriptor, size)
                           : RangesLeft(journal, entry, targetDescriptor, size);
}
