/*
 * Takes and drops a whole-file flock, trying again at short intervals until a deadline.
 */
#include "io/FileLock.h"

#include <sys/file.h>

#include <cerrno>
#include <thread>

Status LockFile(BinaryFile& file, LockKind kind, std::chrono::milliseconds wait) {
    const int descriptor = file.NativeHandle();
    if (descriptor < 0) return {};  // bytes in memory: nobody else can write them
    // LOCK_NB makes flock return at once, so the loop below and not the kernel limits the wait.
    const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(descriptor, operation) == 0) return {};
        if (errno != EWOULDBLOCK && errno != EINTR) return {};  // a file system without locks: go on unlocked
        // Tested after the attempt, so a wait of zero still tries once.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Failure{FailureKind::Locked, file.Path() + " is in use by another Brantle command; nothing was written.",
                   true};
}

void UnlockFile(BinaryFile& file) {
    if (file.NativeHandle() >= 0) ::flock(file.NativeHandle(), LOCK_UN);
}
