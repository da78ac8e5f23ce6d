#include "write/ChecksumFix.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "io/TerminationSignals.h"
#include "pe/HeaderFieldTable.h"
#include "write/SaveEdits.h"

namespace {

constexpr std::size_t kSumBlock = std::size_t{256} << 10;
constexpr int kFieldWidth = 4;

enum class SumResult { Done, ReadFailed, Interrupted };

// Adds the file's bytes from 0 up to end to checksum, a block at a time.
SumResult SumFile(BinaryFile& file, std::int64_t end, PeChecksum& checksum, const DeferTerminationSignals* signals) {
    std::vector<std::uint8_t> block(kSumBlock);
    for (std::int64_t offset = 0; offset < end;) {
        // Signals are looked at between blocks only, so a termination waits for at most one block
        // to be read and summed.
        if (signals && signals->Interrupted()) return SumResult::Interrupted;
        const auto take =
            static_cast<std::size_t>(std::min<std::int64_t>(end - offset, static_cast<std::int64_t>(block.size())));
        const std::span<std::uint8_t> chunk(block.data(), take);
        if (file.ReadAt(offset, chunk) != take) return SumResult::ReadFailed;
        checksum.Add(offset, chunk);
        offset += static_cast<std::int64_t>(take);
    }
    return SumResult::Done;
}

// The part of bytes at offset that lies in front of limit.
std::span<const std::uint8_t> Before(std::int64_t limit, std::int64_t offset, std::span<const std::uint8_t> bytes) {
    // Without this test limit - offset could be negative and become a huge size. With limit 100
    // and 8 bytes at offset 96, the first 4 are returned.
    if (offset >= limit) return {};
    return bytes.first(static_cast<std::size_t>(std::min<std::int64_t>(limit - offset, std::ssize(bytes))));
}

}  // namespace

std::uint64_t PeChecksum::WordSum(std::int64_t offset, std::span<const std::uint8_t> bytes) const {
    // Low bytes sit at even offsets, high bytes at odd ones.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::size_t i = 0;
    // At an odd offset the first byte is the high half of a word begun by an earlier block; after
    // it the pairs start even. Bytes 01 02 03 at offset 3 give low 02 and high 01 + 03, so the sum
    // is 0x0402.
    if (offset % 2 != 0 && !bytes.empty()) high += bytes[i++];
    for (; i + 1 < bytes.size(); i += 2) {
        low += bytes[i];
        high += bytes[i + 1];
    }
    // A byte left over here sits at an even offset, so at the end of a file of odd length it
    // counts as a word whose high byte is zero.
    if (i < bytes.size()) low += bytes[i];
    std::uint64_t sum = low + (high << 8);
    // The CheckSum field counts as zero wherever it lies.
    const std::int64_t end = offset + std::ssize(bytes);
    // Takes out exactly what the loops above put in, byte by byte, so it also works when the field
    // is split between two blocks or starts at an odd offset.
    for (std::int64_t at = std::max(offset, checksumOffset_); at < std::min(end, checksumOffset_ + kFieldWidth); ++at) {
        const std::uint64_t byte = bytes[static_cast<std::size_t>(at - offset)];
        sum -= at % 2 == 0 ? byte : byte << 8;
    }
    return sum;
}

void PeChecksum::Add(std::int64_t offset, std::span<const std::uint8_t> bytes) { sum_ += WordSum(offset, bytes); }

// Add's weights are used again, so removing the same bytes at the same offset cancels them
// exactly.
void PeChecksum::Remove(std::int64_t offset, std::span<const std::uint8_t> bytes) { sum_ -= WordSum(offset, bytes); }

std::uint32_t PeChecksum::Value(std::int64_t fileSize) const {
    // The carry is added back until nothing is left above 16 bits, which can take more than one
    // turn: 0x1FFFF becomes 0x10000, then 1. With a file size of 0x400 the result is 0x401.
    std::uint64_t folded = sum_;
    while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
    return static_cast<std::uint32_t>(folded + static_cast<std::uint64_t>(fileSize));
}

std::optional<std::int64_t> ChecksumFieldOffset(const TFileStruct& loaded, std::int64_t fileSize) {
    if (loaded.PeOffset < 0) return std::nullopt;
    const std::int64_t at = std::int64_t{loaded.PeOffset} + PeLayout::kCheckSum;
    if (at + kFieldWidth > loaded.SectionTableOffset || at + kFieldWidth > fileSize) return std::nullopt;
    return at;
}

std::optional<std::uint32_t> ChecksumAfterPlan(BinaryFile& target, std::int64_t checksumOffset, const WritePlan& plan) {
    const std::int64_t size = target.Size();
    if (size < 0) return std::nullopt;
    const std::int64_t newSize = plan.NewSize >= 0 ? plan.NewSize : size;
    // Only these bytes are in the file both before and after the write, so only they are summed
    // from disk.
    const std::int64_t kept = std::min(size, newSize);
    PeChecksum checksum(checksumOffset);
    if (SumFile(target, kept, checksum, nullptr) != SumResult::Done) return std::nullopt;
    // The write checks that the file holds each change's old bytes, so they
    // are among the bytes summed; bytes past the end of the file read as
    // zeros and add nothing.
    for (const ByteChange& change : plan.Changes) {
        if (change.Offset < 0) return std::nullopt;
        // Old bytes past kept were never summed and must not be taken out, while new ones count up
        // to the new end. In a file of 1000 bytes growing to 1200, a change of 20 bytes at 990
        // removes 10 and adds 20.
        checksum.Remove(change.Offset, Before(kept, change.Offset, change.Old));
        checksum.Add(change.Offset, Before(newSize, change.Offset, change.New));
    }
    return checksum.Value(newSize);
}

Status PlanChecksumUpdate(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits, WritePlan& plan) {
    const HeaderField& field = FieldOfValue(kCheckSumField);
    const std::size_t index = IndexOfField(field);
    const std::uint64_t stored = loaded.FieldValues[index];
    if (stored == 0 || edits.Fields[index] != stored || plan.Empty()) return {};
    const std::optional<std::int64_t> at = ChecksumFieldOffset(loaded, target.Size());
    if (!at) return {};
    // Two ranges overlap when each starts before the other ends: with the field at 216 to 220, a
    // change of two bytes at 218 covers it, but one at 220 does not.
    const bool covered = std::any_of(plan.Changes.begin(), plan.Changes.end(), [&at](const ByteChange& change) {
        return change.Offset < *at + kFieldWidth && *at < change.Offset + std::ssize(change.New);
    });
    if (covered) return {};
    // The sum reflects the plan as it stands, so changes to other bytes must be in the plan before
    // this point.
    const std::optional<std::uint32_t> computed = ChecksumAfterPlan(target, *at, plan);
    if (!computed) {
        return Failure{FailureKind::CannotRead,
                       "Cannot read " + target.Path() + " to compute its new checksum.\rNothing was written.", true};
    }
    PlanValue(plan, *at, stored, *computed, kFieldWidth, std::string(field.Label));
    return {};
}

Status RewriteChecksum(BinaryFile& file, const TFileStruct& loaded, const DeferTerminationSignals& signals) {
    if (loaded.CheckSum == 0) return {};
    const std::int64_t size = file.Size();
    const std::optional<std::int64_t> at = ChecksumFieldOffset(loaded, size);
    if (!at) return {};
    // The content must be final by now. The stale value in the field does no harm, since its bytes
    // count as zero.
    PeChecksum checksum(*at);
    switch (SumFile(file, size, checksum, &signals)) {
        case SumResult::ReadFailed:
            return Failure{FailureKind::CannotRead, "Cannot read " + file.Path() + " to compute its new checksum."};
        case SumResult::Interrupted:
            return Failure{FailureKind::Interrupted, "Cannot rebuild " + file.Path() + ": interrupted."};
        case SumResult::Done:
            break;
    }
    const std::uint32_t value = checksum.Value(size);
    // Shifting gives little-endian order whatever the host's own order: 0x00012345 is written as
    // 45 23 01 00.
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 24)};
    if (!file.WriteAt(*at, bytes)) {
        return Failure{FailureKind::CannotWrite, "Cannot write the rebuilt file into " + file.Path() +
                                                     ": the disk is full or the file is read-only."};
    }
    return {};
}
