/*
 * Tells whether a loaded PE file carries a signature and whether a planned write would leave that
 * signature stale. The signature test comes first, so a plan for an unsigned file is never
 * reported. For a signed file the changes are then held against the two header fields the digest
 * leaves out.
 */
#include "write/SignedFile.h"
#include "pe/HeaderFieldTable.h"
#include "pe/Structures.h"

#include <algorithm>

bool IsSigned(const TFileStruct& loaded) {
    const TDataDirectory& certificates = loaded.DataDirectories[DataDirectoryIndex::kCertificate];
    return certificates.Rva != 0 && certificates.Size != 0;
}

bool PlanBreaksSignature(const TFileStruct& loaded, const WritePlan& plan) {
    if (!IsSigned(loaded)) return false;
    if (plan.NewSize >= 0) return true;
    const std::int64_t pe = loaded.PeOffset;
    const std::int64_t checksum = pe + PeLayout::kCheckSum;
    const std::int64_t entry =
        pe + (loaded.IsPe32Plus() ? PeLayout::kDataDirectoriesPe32Plus : PeLayout::kDataDirectoriesPe32) +
        PeLayout::kDataDirectoryEntrySize * static_cast<std::int64_t>(DataDirectoryIndex::kCertificate);
    // A change must lie wholly inside one field. With the checksum at 0x158, a four-byte change at
    // 0x158 passes, but one at 0x15A ends at 0x15E, past 0x15C, and counts as breaking.
    const auto within = [](const ByteChange& change, std::int64_t start, std::int64_t length) {
        return change.Offset >= start && change.Offset + std::ssize(change.New) <= start + length;
    };
    return std::any_of(plan.Changes.begin(), plan.Changes.end(), [&](const ByteChange& change) {
        return !within(change, checksum, 4) && !within(change, entry, PeLayout::kDataDirectoryEntrySize);
    });
}

std::string SignatureWarning(const std::string& path, bool planOnly) {
    return path + (planOnly ? " is signed; its signature would no longer match the changed file."
                            : " is signed; its signature no longer matches the changed file.");
}
