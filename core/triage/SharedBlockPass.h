#pragma once
// One read of a file handed to several consumers at once. The calling thread
// reads the file into a few buffers in turn; each lane (a thread) runs its
// consumers over every block in file order, and a buffer is read into again
// once every lane is done with it. A consumer sees the blocks in order on one
// thread, so it keeps its own state without locks, and the slowest consumer,
// not the sum of them, sets the pace.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class BinaryFile;

struct BlockConsumer {
    // How long a byte takes it, against the others (an MD5 is 1): the
    // consumers are spread over the lanes by it.
    double Cost = 1;
    // The next block, which lies at start in the file.
    std::function<void(std::span<const std::uint8_t> block, std::uint64_t start)> Take;
};

// The threads this process may run on at once (its CPU affinity), at least 1.
unsigned UsableCores();

struct SharedPassShape {
    // Threads the consumers run on, the calling thread included; 1 runs
    // everything on the calling thread, as does a file smaller than
    // MinParallelBytes.
    unsigned Lanes = 1;
    // Every block but the last has this many bytes (a multiple of 4).
    std::size_t BlockBytes = std::size_t{1} << 20;
    std::uint64_t MinParallelBytes = std::uint64_t{8} << 20;
};

// Reads bytes [0, size) of source and hands each block to every consumer.
// progress(bytesRead) is called on the calling thread after each block is
// read. false when a read came up short: the consumers then saw only the
// blocks before it.
bool ReadSharedBlocks(BinaryFile& source, std::uint64_t size, const std::vector<BlockConsumer>& consumers,
                      const SharedPassShape& shape, const std::function<void(std::uint64_t)>& progress = {});
