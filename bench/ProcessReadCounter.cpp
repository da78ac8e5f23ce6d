/*
 * Turns two readings of the kernel's running totals into the reads made between them. The
 * constructor takes two snapshots in a row to learn what one costs, and Since() subtracts that
 * cost along with the starting totals. When a snapshot fails there, available_ stays false.
 */
#include "ProcessReadCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Digits must follow name directly, so name includes the colon and space: "rchar: 123" gives 123.
// A missing name gives nullopt, but a name without digits gives 0.
std::optional<std::uint64_t> Field(std::string_view text, std::string_view name) {
    const std::size_t at = text.find(name);
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = at + name.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return value;
}

}  // namespace

ProcessReadCounter::ProcessReadCounter() {
    const auto first = Snapshot();
    const auto second = Snapshot();
    if (!first || !second) return;
    available_ = true;
    // A read is counted once it is done, so the second snapshot shows the first one's own read.
    overhead_ = {second->Bytes - first->Bytes, second->Calls - first->Calls};
}

std::optional<ProcessReads> ProcessReadCounter::Snapshot() const {
    const Descriptor fd(::open("/proc/self/io", O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return std::nullopt;
    std::array<char, 512> buffer{};
    const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
    if (got <= 0) return std::nullopt;
    const std::string_view text(buffer.data(), static_cast<std::size_t>(got));
    const auto bytes = Field(text, "rchar: ");
    const auto calls = Field(text, "syscr: ");
    if (!bytes || !calls) return std::nullopt;
    return ProcessReads{*bytes, *calls};
}

ProcessReads ProcessReadCounter::Since(const ProcessReads& start) const {
    const auto end = Snapshot();
    if (!end) return {};
    // Stops at 0 instead of wrapping: 80 bytes less an overhead of 100 gives 0.
    const auto minus = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
    return {minus(end->Bytes - start.Bytes, overhead_.Bytes), minus(end->Calls - start.Calls, overhead_.Calls)};
}
