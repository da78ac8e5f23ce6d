#pragma once
// The PE rebuilder: rewrites a target into a compact file. The target's bytes
// in front of the section table are kept, a new section table is written from
// the section list, and each section's raw data follows at the next multiple
// of 0x200 with its trailing zero bytes cut down to four. The window's
// "PE Rebuilder" and `brantle-cli rebuild` both run RebuildTarget.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "io/BinaryFile.h"
#include "io/Failure.h"
#include "pe/PeSummary.h"
#include "write/SaveEdits.h"

inline constexpr const char* kRebuildNoSectionsText = "This PE file can't be rebuilt without at least one section !!";

// The rebuilt file's section data starts at multiples of this.
inline constexpr std::int32_t kRebuiltFileAlignment = 0x200;

// Limits against section lists that would make an absurd file. The parts of
// the rows' raw ranges that lie inside the target may add up to at most the
// target's size plus kRebuildRangeMargin (real sections do not overlap, so
// they add up to less than the file); the rebuilt file may not pass
// kMaxRebuiltSize, the largest offset a PE32 section header can state.
inline constexpr std::int64_t kRebuildRangeMargin = std::int64_t{64} << 20;
inline constexpr std::int64_t kMaxRebuiltSize = 0x7FFFFFFF;

// Where one row's data goes in the rebuilt file.
struct TRawPlacement {
    std::int32_t NewROffset = 0;  // the row's PointerToRawData in the rebuilt file
    std::int32_t NewRSize = 0;    // its SizeOfRawData there
};

// The smallest multiple of 0x200 not less than value; a negative value rounds
// toward zero (-700 gives -512). Wraps like 32-bit arithmetic above
// 0x7FFFFE00.
std::int32_t RoundUp512(std::int32_t value);

// The VirtualSize to write for a section at vOffset followed by one at
// nextVOffset: unchanged when the gap to the next section is at least 0 and
// below sectionAlignment, otherwise exactly nextVOffset - vOffset (32-bit,
// wrapping; signed comparisons).
std::int32_t FixVirtualSize(std::int32_t vOffset, std::int32_t nextVOffset, std::int32_t vSize,
                            std::int32_t sectionAlignment);

// The kept length of the raw range [start, end): up to and including its
// last non-zero byte, plus four (so it may reach up to four bytes past end).
// Bytes at or past the end of the file count as zeros and are skipped over
// without reading. The search never goes below start: a range that holds no
// non-zero byte keeps min(4, end - start) bytes. nullopt when a read inside
// the file fails, or when start is negative or end is not above start.
std::optional<std::int64_t> TrimmedRawSize(BinaryFile& source, std::int64_t start, std::int64_t end);

// Faults that the tests inject where the system would not fail on its own.
struct RebuildFaults {
    // Writes into the target fail after this many bytes (-1: never).
    std::int64_t WriteBudget = -1;
    // Called after each piece of data copied into the target (a slow disk,
    // for interrupting a rebuild half way).
    std::function<void()> AfterCopyStep{};
};

// What a rebuild asks its front end, once the new layout is known and before
// anything is written. An empty question answers no.
struct RebuildQuestions {
    // Correct every row's VirtualSize but the last with FixVirtualSize?
    std::function<bool()> FixVirtualSizes;
    // Keep the given number of bytes that follow the last section's raw data
    // (an installer's payload, a signature, symbols)? Asked only when there
    // are some.
    std::function<bool(std::int64_t)> KeepOverlay;
    // Ask, work out the sizes, and write nothing (a dry run).
    bool PlanOnly = false;
};

// What a rebuild made of the target.
struct RebuildSizes {
    std::int64_t OldSize = 0;  // the target's size before
    std::int64_t NewSize = 0;  // the rebuilt file's size
    // The bytes after the last section's raw data in the target, and whether
    // the rebuilt file keeps them.
    std::int64_t OverlaySize = 0;
    bool OverlayKept = false;
    // The target is signed (IsSigned): its signature no longer matches the
    // rebuilt file, or would not in a dry run.
    bool SignatureBroken = false;
};

// Size Of Image for a rebuilt file whose last row is at vOffset: the end of
// that row's virtual range (vSize, or its rawSize in the rebuilt file when
// vSize is 0, as the loader maps it) rounded up to sectionAlignment, as the
// format requires. An alignment that is 0 or not a power of two, or an end
// that rounds past 32 bits, leaves the end unrounded (cut to 32 bits, as the
// field holds it).
std::uint32_t RebuiltSizeOfImage(std::uint32_t vOffset, std::uint32_t vSize, std::uint32_t rawSize,
                                 std::uint32_t sectionAlignment);

// Rebuilds the file at targetPath from the section list rows. info is the
// summary read at the last load (PeOffset, SectionTableOffset and
// SectionAlignment are taken from it); the bytes in front of the section
// table come from the file as it is now.
//
// The rebuilt file's FileAlignment becomes 0x200, NumberOfSections the number
// of rows, SizeOfImage the end of the last row's virtual range rounded up to
// SectionAlignment (RebuiltSizeOfImage), SizeOfHeaders the offset of the
// first section's data, and a CheckSum that was not zero the rebuilt file's
// checksum, computed over the new bytes before the write is complete (a
// CheckSum of zero stays zero). The questions are asked once the new
// layout is known and before anything is written; a yes to FixVirtualSizes
// corrects every row's VirtualSize but the last with FixVirtualSize.
//
// The overlay is what follows the largest ROffset + RSize among the rows with
// raw data (at most the file's size). Kept, it starts at the first multiple
// of 0x200 at or after the rebuilt sections, zero-filled up to there, and is
// copied unchanged to the end. PointerToSymbolTable, the certificate
// directory entry and the debug entries' PointerToRawData follow the bytes
// they point at, or become 0 when those bytes are not in the rebuilt file.
//
// The target (open for writing; the exclusive lock is taken) must still be
// the file info was read from: the same inode, size, time of last change and
// headers, else ChangedOnDisk and nothing is written. The rebuild goes
// through the one write path (ApplyWholeFileWrite): the old file is copied
// into the journal, the target is written in place from that copy and
// flushed, so hard links, owner, mode, extended attributes and ACLs stay. On
// any failure or interruption the old bytes are put back from the journal,
// and the failure says what failed: Refused for rows or headers that would
// make an absurd file, NotPe for a summary that is not one, CannotOpen,
// CannotRead or CannotWrite for the system's refusals, Interrupted for a
// held-back signal (SIGINT, SIGTERM, SIGHUP and SIGXFSZ are held back while
// the target is being written and raised again once it is whole).
Result<RebuildSizes> RebuildTarget(BinaryFile& target, const TFileStruct& info, std::span<const SectionRow> rows,
                                   const RebuildQuestions& questions, const RebuildFaults* faultsForTesting = nullptr);

// The same on the file at targetPath, opened here (a link is followed).
Result<RebuildSizes> RebuildTarget(const std::string& targetPath, const TFileStruct& info,
                                   std::span<const SectionRow> rows, const RebuildQuestions& questions,
                                   const RebuildFaults* faultsForTesting = nullptr);

// The same, asking only about virtual sizes: the overlay is dropped.
Result<RebuildSizes> RebuildTarget(const std::string& targetPath, const TFileStruct& info,
                                   std::span<const SectionRow> rows, const std::function<bool()>& askFixVirtualSizes,
                                   const RebuildFaults* faultsForTesting = nullptr);

// The three report lines joined by '\r': old size, new size and the share
// saved with two decimals after decimalSeparator (the window passes the
// user's locale separator, the command line '.'). An old size of 0 gives a
// ratio of 0.00; a file that grew gives a negative ratio, even one that
// rounds to -0.00.
std::string RebuildReportText(std::int64_t oldSize, std::int64_t newSize, char decimalSeparator);
