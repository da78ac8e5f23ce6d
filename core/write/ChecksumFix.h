#pragma once
// Keeping a file's stored checksum true across a write: a file whose
// CheckSum field was not zero gets the checksum of the file as the write
// leaves it; a CheckSum of zero (the loader does not check it) stays zero.

#include <cstdint>
#include <optional>
#include <span>

#include "io/BinaryFile.h"
#include "io/Failure.h"
#include "pe/PeSummary.h"
#include "write/WritePlan.h"

struct HeaderEdits;
class DeferTerminationSignals;

// The PE checksum summed a block at a time: the 16-bit words of the file,
// little-endian, at even offsets, with the four bytes of the CheckSum field
// counted as zero. Blocks may come in any order and any length, as long as
// each byte of the file is added once.
class PeChecksum {
public:
    explicit PeChecksum(std::int64_t checksumOffset) : checksumOffset_(checksumOffset) {}

    // Adds the bytes that lie at offset in the file.
    void Add(std::int64_t offset, std::span<const std::uint8_t> bytes);
    // Takes away bytes added before (the old bytes of a planned change).
    void Remove(std::int64_t offset, std::span<const std::uint8_t> bytes);
    // The checksum of a file of fileSize bytes: the sum folded to 16 bits
    // plus the file's length, cut to 32 bits.
    std::uint32_t Value(std::int64_t fileSize) const;

private:
    // The sum of bytes, each weighted by its place in its word, without the
    // CheckSum field's bytes.
    std::uint64_t WordSum(std::int64_t offset, std::span<const std::uint8_t> bytes) const;

    std::int64_t checksumOffset_;
    std::uint64_t sum_ = 0;  // wraps modulo 2^64, which folding to 16 bits does not mind
};

// Where the CheckSum field of a loaded image lies, when a write may put a
// checksum there: the field lies whole in front of the section table and
// inside a file of fileSize bytes. nullopt otherwise (a hostile optional
// header so short that the section table lies over the field).
std::optional<std::int64_t> ChecksumFieldOffset(const TFileStruct& loaded, std::int64_t fileSize);

// The checksum of target (open for reading) once plan is written: the file's
// bytes as they are now, each change's new bytes in place of its old ones,
// zeros up to a larger NewSize, cut at a smaller one. Reads the whole file
// once; nullopt when a read fails.
std::optional<std::uint32_t> ChecksumAfterPlan(BinaryFile& target, std::int64_t checksumOffset, const WritePlan& plan);

// Adds the new checksum to a save's plan, as one more change planned against
// the value as loaded: when the stored CheckSum was not zero, the user did
// not set it in edits (the user's value wins), the plan changes something,
// and no other change lies on the field's bytes. A read that fails refuses
// the save (CannotRead, nothing written).
Status PlanChecksumUpdate(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits, WritePlan& plan);

// Writes the checksum of file as it now holds into its CheckSum field, for a
// rebuild that wrote a whole new content: done only when loaded's CheckSum
// was not zero and the field lies where ChecksumFieldOffset allows.
// Interrupted when signals holds back a termination part way, CannotRead or
// CannotWrite when the file refuses.
Status RewriteChecksum(BinaryFile& file, const TFileStruct& loaded, const DeferTerminationSignals& signals);
