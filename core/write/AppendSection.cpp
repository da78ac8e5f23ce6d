#include "write/AppendSection.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "io/Alignment.h"
#include "io/TextUtils.h"
#include "write/ChecksumFix.h"
#include "write/SectionRoom.h"
#include "write/WriteTransaction.h"

namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// The end of a row's virtual range as the loader maps it.
std::uint64_t VirtualEnd(const SectionRow& row) {
    return std::uint64_t{row.VOffset} + (row.VSize != 0 ? row.VSize : row.RSize);
}

}  // namespace

std::optional<FreeOffsets> NextFreeOffsets(std::span<const SectionRow> rows, std::uint32_t sizeOfHeaders,
                                           std::uint32_t sectionAlignment, std::uint32_t fileAlignment,
                                           std::int64_t fileSize) {
    std::uint64_t virtualEnd = sizeOfHeaders;
    for (const SectionRow& row : rows) virtualEnd = std::max(virtualEnd, VirtualEnd(row));
    const std::uint64_t vOffset = RoundUp(virtualEnd, sectionAlignment);
    const auto fileEnd = static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize, 0));
    const std::uint64_t rOffset = RoundUp(fileEnd, fileAlignment);
    if (vOffset >= kFourGiB || rOffset >= kFourGiB) return std::nullopt;
    return FreeOffsets{static_cast<std::uint32_t>(vOffset), static_cast<std::uint32_t>(rOffset)};
}

SectionRow AppendedRow(const SectionRow& typed, const FreeOffsets& offsets, std::uint32_t fileAlignment) {
    SectionRow row = typed;
    row.VOffset = offsets.VOffset;
    row.ROffset = offsets.ROffset;
    // A size within one block of 4 GiB stays as typed rather than wrap to 0.
    const std::uint64_t rawSize = RoundUp(typed.RSize, fileAlignment);
    if (rawSize < kFourGiB) row.RSize = static_cast<std::uint32_t>(rawSize);
    return row;
}

Result<WritePlan> SaveEditsAppending(BinaryFile& target, const TFileStruct& loaded, HeaderEdits edits,
                                     std::span<const SectionRow> rows, std::size_t appended) {
    if (!target.IsWritable()) return SaveEdits(target, loaded, edits, rows);  // says so in its words
    Result<WritePlan> plan = PlanAppend(target, loaded, std::move(edits), rows, appended);
    if (!plan) return plan;
    plan.value().Command = "Save changes";
    if (Status written = ApplyWrite(target, plan.value()); !written) return written.error();
    return plan;
}

Result<WritePlan> PlanAppend(BinaryFile& target, const TFileStruct& loaded, HeaderEdits edits,
                             std::span<const SectionRow> rows, std::size_t appended) {
    const std::string& path = target.Path();
    const auto refused = [&path](const std::string& why) {
        return Failure{FailureKind::Refused,
                       "Cannot add the section's raw data to " + path + ": " + why + "\rNothing was written.", true};
    };
    if (appended >= rows.size()) return refused("there is no such section.");
    const SectionRow& row = rows[appended];
    const std::int64_t oldSize = target.Size();
    if (oldSize < 0) return refused("its size cannot be read.");
    if (static_cast<std::int64_t>(row.ROffset) < oldSize) {
        return refused("the raw data would start at " + HexText(row.ROffset, 8) + ", inside the file, which ends at " +
                       HexText(static_cast<std::uint32_t>(oldSize), 8) + ".");
    }
    const std::uint64_t rawEnd = std::uint64_t{row.ROffset} + row.RSize;
    const auto sectionAlignment = static_cast<std::uint32_t>(edits[kSectionAlignmentField]);
    const std::uint64_t imageEnd = RoundUp(VirtualEnd(row), sectionAlignment);
    if (rawEnd >= kFourGiB || imageEnd >= kFourGiB) return refused("the section would end past 4 GiB.");
    edits[kSizeOfImageField] = std::max<std::uint64_t>(edits[kSizeOfImageField], imageEnd);

    // The zeros go first, past the old end, so the header writes that follow
    // have to find every byte they write inside the old file: a file cut
    // short in its headers would otherwise have them land in the zeros.
    const std::int64_t optionalHeaderEnd = static_cast<std::int64_t>(loaded.PeOffset) + PeLayout::kOptionalHeader +
                                           static_cast<std::int64_t>(edits[kSizeOfOptionalHeaderField] & 0xFFFF);
    const std::int64_t tableEnd = static_cast<std::int64_t>(loaded.SectionTableOffset) +
                                  PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(rows.size());
    if (loaded.SectionsTruncated || std::max(optionalHeaderEnd, tableEnd) > oldSize) {
        return refused("its headers are cut short: the new section header would lie past the end of the file.");
    }
    Result<WritePlan> plan = PlanEdits(target, loaded, edits, rows);
    if (!plan) return plan;
    plan.value().ExpectedSize = oldSize;
    plan.value().NewSize = static_cast<std::int64_t>(rawEnd);
    if (Status checksum = PlanChecksumUpdate(target, loaded, edits, plan.value()); !checksum) return checksum.error();
    return plan;
}
