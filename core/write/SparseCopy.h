#pragma once
// Copies between files hole for hole: a sparse file's holes are neither read
// nor written as data, so that keeping a 5 GiB file of mostly holes costs
// what the file really holds.

#include <cstdint>
#include <vector>

struct Extent {
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    std::int64_t End() const { return Offset + Length; }
};

// The stretches of [0, size) of an open file that hold data, in order (the
// rest reads as zeros); the whole range where the file system cannot tell.
// Many small stretches are joined over their holes, so the list stays short.
std::vector<Extent> DataExtents(int descriptor, std::int64_t size);

// Copies length bytes from one descriptor to another at the given offsets,
// inside the kernel where the file systems allow it. False (errno set) when
// a read or write fails or the source ends early.
bool CopyFileBytes(int from, std::int64_t fromOffset, int to, std::int64_t toOffset, std::int64_t length);

// Makes [offset, offset + length) of an open file read as zeros: a hole where
// the file system can punch one, zeros written otherwise.
bool ZeroFileRange(int descriptor, std::int64_t offset, std::int64_t length);

// Writes all of data at offset (retrying short writes). False, errno set,
// when a write fails.
bool WriteAllAt(int descriptor, std::int64_t offset, const std::uint8_t* data, std::size_t size);

// Reads exactly size bytes at offset. False, errno set (EIO for a file that
// ends early), otherwise.
bool ReadAllAt(int descriptor, std::int64_t offset, std::uint8_t* data, std::size_t size);
