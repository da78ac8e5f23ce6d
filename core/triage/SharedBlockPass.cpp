#include "triage/SharedBlockPass.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "io/BinaryFile.h"

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Buffers in turn: enough that the reader fills one while the lanes work on
// the ones before, few enough that a pass holds a few MiB.
constexpr std::size_t kBuffers = 4;

// Reading a byte (a copy out of the page cache), against an MD5 of it: the
// calling thread reads, so it is given the lightest consumers.
constexpr double kReadCost = 0.15;

// The consumers of each lane, lane 0 being the calling thread's: the
// costliest first, each onto the lane with the least to do so far.
std::vector<std::vector<const BlockConsumer*>> SpreadOverLanes(const std::vector<BlockConsumer>& consumers,
                                                               std::size_t lanes) {
    std::vector<const BlockConsumer*> byCost;
    for (const BlockConsumer& consumer : consumers) byCost.push_back(&consumer);
    std::stable_sort(byCost.begin(), byCost.end(),
                     [](const BlockConsumer* a, const BlockConsumer* b) { return a->Cost > b->Cost; });
    std::vector<std::vector<const BlockConsumer*>> spread(lanes);
    std::vector<double> load(lanes, 0);
    load[0] = kReadCost;
    for (const BlockConsumer* consumer : byCost) {
        const auto lightest = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        spread[lightest].push_back(consumer);
        load[lightest] += consumer->Cost;
    }
    return spread;
}

bool ReadInTurn(BinaryFile& source, std::uint64_t size, const std::vector<BlockConsumer>& consumers,
                std::size_t blockBytes, const std::function<void(std::uint64_t)>& progress) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size)));
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size - at));
        const std::span<std::uint8_t> block(buffer.data(), want);
        if (source.ReadAt(static_cast<std::int64_t>(at), block) != want) return false;
        for (const BlockConsumer& consumer : consumers) consumer.Take(block, at);
        at += want;
        if (progress) progress(at);
    }
    return true;
}

// The blocks read so far and how far each helper lane got, under one lock.
struct PassState {
    std::mutex Mutex;
    std::condition_variable Read;   // a block was read, or the reading ended
    std::condition_variable Freed;  // a lane is done with a block
    std::uint64_t BlocksRead = 0;
    bool Ended = false;
    std::vector<std::uint64_t> BlocksDone;  // per helper lane
};

}  // namespace

bool ReadSharedBlocks(BinaryFile& source, std::uint64_t size, const std::vector<BlockConsumer>& consumers,
                      const SharedPassShape& shape, const std::function<void(std::uint64_t)>& progress) {
    const std::size_t blockBytes = std::max<std::size_t>(4, shape.BlockBytes / 4 * 4);
    const std::size_t lanes = std::min<std::size_t>(std::max(1u, shape.Lanes), consumers.size());
    if (lanes <= 1 || size < shape.MinParallelBytes) return ReadInTurn(source, size, consumers, blockBytes, progress);

    std::vector<std::vector<const BlockConsumer*>> spread = SpreadOverLanes(consumers, lanes);
    std::vector<std::vector<std::uint8_t>> buffers(kBuffers, std::vector<std::uint8_t>(blockBytes));
    const std::uint64_t blockCount = (size + blockBytes - 1) / blockBytes;
    const auto blockAt = [&](std::uint64_t block) {
        const std::uint64_t start = block * blockBytes;
        const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size - start));
        return std::span<const std::uint8_t>(buffers[block % kBuffers].data(), bytes);
    };

    PassState state;
    const auto lane = [&](std::size_t helper, const std::vector<const BlockConsumer*>& mine) {
        for (std::uint64_t block = 0;; ++block) {
            {
                std::unique_lock lock(state.Mutex);
                state.Read.wait(lock, [&] { return state.BlocksRead > block || state.Ended; });
                if (state.BlocksRead <= block) return;
            }
            const std::span<const std::uint8_t> bytes = blockAt(block);
            for (const BlockConsumer* consumer : mine) consumer->Take(bytes, block * blockBytes);
            {
                const std::lock_guard lock(state.Mutex);
                state.BlocksDone[helper] = block + 1;
            }
            state.Freed.notify_one();
        }
    };
    // A lane whose thread cannot be had runs on the calling thread instead.
    std::vector<const BlockConsumer*> own = spread[0];
    std::vector<std::jthread> helpers;
    state.BlocksDone.assign(lanes - 1, 0);
    for (std::size_t k = 1; k < lanes; ++k) {
        try {
            helpers.emplace_back(lane, helpers.size(), spread[k]);
        } catch (const std::system_error&) {
            own.insert(own.end(), spread[k].begin(), spread[k].end());
        }
    }
    {
        const std::lock_guard lock(state.Mutex);
        state.BlocksDone.resize(helpers.size());
    }
    // However the reading ends (a consumer on this thread may throw), the
    // helpers are told before they are joined: this goes first.
    struct EndOfReading {
        PassState& State;
        ~EndOfReading() {
            {
                const std::lock_guard lock(State.Mutex);
                State.Ended = true;
            }
            State.Read.notify_all();
        }
    } const endOfReading{state};

    bool whole = true;
    for (std::uint64_t block = 0; block < blockCount; ++block) {
        if (block >= kBuffers) {
            // The buffer is read into again once every helper is done with the block it held.
            std::unique_lock lock(state.Mutex);
            state.Freed.wait(lock, [&] {
                return std::all_of(state.BlocksDone.begin(), state.BlocksDone.end(),
                                   [&](std::uint64_t done) { return done + kBuffers > block; });
            });
        }
        const std::uint64_t start = block * blockBytes;
        const std::span<const std::uint8_t> bytes = blockAt(block);
        std::span<std::uint8_t> target(buffers[block % kBuffers].data(), bytes.size());
        if (source.ReadAt(static_cast<std::int64_t>(start), target) != bytes.size()) {
            whole = false;
            break;
        }
        {
            const std::lock_guard lock(state.Mutex);
            state.BlocksRead = block + 1;
        }
        state.Read.notify_all();
        for (const BlockConsumer* consumer : own) consumer->Take(bytes, start);
        if (progress) progress(start + bytes.size());
    }
    // The helpers are joined on the way out, once every block read has been
    // taken by every lane.
    return whole;
}
