#pragma once
// The advisory lock every Brantle process takes on a target: shared while
// it only reads, exclusive from the load that an edit starts from to the end
// of the write, so two of our processes never interleave their writes. Other
// programs are not held back by it; the check before each write catches
// them.

#include <chrono>

#include "io/BinaryFile.h"
#include "io/Failure.h"

enum class LockKind { Shared, Exclusive };

// How long a command waits for another Brantle process to finish with a file.
inline constexpr std::chrono::milliseconds kLockWait{5000};

// Takes (or changes to) the lock on the open file, waiting up to wait. A
// lock already held through this handle is changed in place. Fails as
// Locked, naming the file, when another process keeps it that long.
Status LockFile(BinaryFile& file, LockKind kind, std::chrono::milliseconds wait = kLockWait);

// Lets the lock go (closing the file does too).
void UnlockFile(BinaryFile& file);
