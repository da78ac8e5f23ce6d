#include "io/TerminationSignals.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>

namespace {

constexpr std::array kHeldSignals{SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// One flag per held signal, set from the handler: only lock-free atomics are
// safe to touch there.
std::array<std::atomic<bool>, kHeldSignals.size()> noted{};
std::array<struct sigaction, kHeldSignals.size()> previous{};
std::array<bool, kHeldSignals.size()> replaced{};
std::atomic<bool> deferring{false};

extern "C" void NoteSignal(int signal) {
    for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
        if (kHeldSignals[i] == signal) noted[i].store(true);
    }
}

}  // namespace

DeferTerminationSignals::DeferTerminationSignals() {
    static_assert(std::atomic<bool>::is_always_lock_free);
    if (deferring.exchange(true)) return;
    active_ = true;
    struct sigaction note {};
    note.sa_handler = NoteSignal;
    // Restarted system calls keep the copy going; the caller looks at
    // Interrupted() between steps.
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    for (const int signal : kHeldSignals) sigaddset(&note.sa_mask, signal);
    for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
        noted[i].store(false);
        replaced[i] = false;
        struct sigaction old {};
        if (::sigaction(kHeldSignals[i], nullptr, &old) != 0) continue;
        // An ignored signal stays ignored: it would not have ended anything.
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
        if (::sigaction(kHeldSignals[i], &note, &previous[i]) == 0) replaced[i] = true;
    }
}

DeferTerminationSignals::~DeferTerminationSignals() {
    if (!active_) return;
    for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
        if (replaced[i]) ::sigaction(kHeldSignals[i], &previous[i], nullptr);
    }
    deferring.store(false);
    for (std::size_t i = 0; i < kHeldSignals.size(); ++i) {
        if (replaced[i] && noted[i].exchange(false)) std::raise(kHeldSignals[i]);
    }
}

bool DeferTerminationSignals::Interrupted() const {
    for (const auto& flag : noted) {
        if (flag.load()) return true;
    }
    return false;
}
