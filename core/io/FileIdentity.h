#pragma once
// Which file an open descriptor is, and the state it was in: what a write
// compares to learn that the file it planned against is still the one on
// disk, and what the journal keys its entries by.

#include <cstdint>
#include <optional>
#include <string>

struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = -1;
    std::int64_t ModifiedNs = 0;  // the last change of its content, in nanoseconds since 1970
    // When the file was made, in nanoseconds since 1970; 0 where the file
    // system does not say. A journal entry older than the file it names
    // belongs to an earlier file that had the same inode.
    std::int64_t BornNs = 0;

    // The same file (device and inode).
    bool SameFile(const FileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
    // The same file with the same size and time of last change.
    bool Unchanged(const FileIdentity& other) const {
        return SameFile(other) && Size == other.Size && ModifiedNs == other.ModifiedNs;
    }
    bool Known() const { return Size >= 0; }
};

// The identity of an open regular file; nullopt when it cannot be queried.
std::optional<FileIdentity> IdentityOf(int descriptor);

// The identity of the file at path (a link followed); nullopt when there is none.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);
