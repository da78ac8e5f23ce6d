// One read of a file handed to several consumers on several threads: each
// consumer sees every block once, in file order, on one thread, however the
// consumers are spread over the lanes and however often the buffers are
// reused; a read that comes up short ends the pass with what came before.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "PeBuilder.h"
#include "io/BinaryFile.h"
#include "triage/SharedBlockPass.h"

namespace {

// What one consumer saw: the bytes in the order given, where each block
// said it lay, and the threads it ran on.
struct Seen {
    Bytes Data;
    std::vector<std::uint64_t> Starts;
    std::set<std::thread::id> Threads;
};

std::vector<BlockConsumer> Recording(std::vector<Seen>& seen, std::mutex& threadsLock) {
    std::vector<BlockConsumer> consumers;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        Seen& mine = seen[k];
        // Uneven costs, so that the lanes hold different numbers of consumers.
        consumers.push_back({1.0 / static_cast<double>(k + 1),
                             [&mine, &threadsLock](std::span<const std::uint8_t> block, std::uint64_t start) {
                                 mine.Starts.push_back(start);
                                 mine.Data.insert(mine.Data.end(), block.begin(), block.end());
                                 const std::lock_guard lock(threadsLock);
                                 mine.Threads.insert(std::this_thread::get_id());
                             }});
    }
    return consumers;
}

Bytes Numbered(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 10));
    return bytes;
}

TEST(SharedBlockPass, EveryConsumerSeesTheWholeFileInOrderOnOneThread) {
    struct Case {
        const char* What;
        std::size_t Size, BlockBytes;
        unsigned Lanes;
        std::size_t Consumers;
    };
    const Case cases[] = {
        {"on the calling thread", 10000, 256, 1, 3},
        {"more lanes than consumers", 10000, 256, 8, 3},
        {"more consumers than lanes, many buffers' turns", 100000, 1024, 3, 7},
        {"a last block that is short", 4097, 64, 4, 4},
        {"less than one block", 100, 4096, 4, 2},
        {"an empty file", 0, 64, 4, 2},
        {"a block size that is not a multiple of 4 is cut to one", 1000, 30, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes file = Numbered(c.Size);
        BinaryFile source;
        source.OpenBytes(file);
        std::vector<Seen> seen(c.Consumers);
        std::mutex threadsLock;
        const std::vector<BlockConsumer> consumers = Recording(seen, threadsLock);
        SharedPassShape shape;
        shape.Lanes = c.Lanes;
        shape.BlockBytes = c.BlockBytes;
        shape.MinParallelBytes = 0;
        std::vector<std::uint64_t> told;
        ASSERT_TRUE(ReadSharedBlocks(source, file.size(), consumers, shape,
                                     [&told](std::uint64_t read) { told.push_back(read); }));
        const std::size_t block = c.BlockBytes / 4 * 4;
        for (const Seen& one : seen) {
            EXPECT_EQ(one.Data, file);
            ASSERT_EQ(one.Starts.size(), (c.Size + block - 1) / block);
            for (std::size_t i = 0; i < one.Starts.size(); ++i) EXPECT_EQ(one.Starts[i], i * block);
            EXPECT_LE(one.Threads.size(), 1u) << "a consumer keeps to one thread";
        }
        ASSERT_EQ(told.size(), seen[0].Starts.size()) << "progress after each block";
        if (!told.empty()) {
            EXPECT_EQ(told.back(), c.Size);
        }
    }
}

TEST(SharedBlockPass, AShortReadEndsThePassWithTheBlocksBefore) {
    for (const unsigned lanes : {1u, 4u}) {
        SCOPED_TRACE(lanes);
        const Bytes file = Numbered(5000);
        BinaryFile source;
        source.OpenBytes(file);
        std::vector<Seen> seen(3);
        std::mutex threadsLock;
        SharedPassShape shape;
        shape.Lanes = lanes;
        shape.BlockBytes = 1024;
        shape.MinParallelBytes = 0;
        // The file is said to be longer than it is: its fifth block comes up short.
        EXPECT_FALSE(ReadSharedBlocks(source, 8000, Recording(seen, threadsLock), shape));
        for (const Seen& one : seen) EXPECT_EQ(one.Data, Bytes(file.begin(), file.begin() + 4096));
    }
}

}  // namespace
