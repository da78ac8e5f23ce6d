#pragma once
// Bytes this process has read from files, as the kernel counts them
// (/proc/self/io). The readers open their own handles, so this is how a
// caller sees what a load costs in transfers.

#include <cstdint>
#include <optional>

struct ProcessReads {
    std::uint64_t Bytes = 0;  // rchar: bytes returned by read and pread calls
    std::uint64_t Calls = 0;  // syscr: read calls
};

class ProcessReadCounter {
public:
    // Measures once what taking a snapshot costs itself, so that Since()
    // reports only the work between two snapshots.
    ProcessReadCounter();
    bool Available() const { return available_; }
    std::optional<ProcessReads> Snapshot() const;
    // The reads made since the snapshot start, less the cost of taking the
    // closing snapshot.
    ProcessReads Since(const ProcessReads& start) const;

private:
    bool available_ = false;
    ProcessReads overhead_;
};
