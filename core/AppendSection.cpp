#include "AppendSection.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Alignment.h"
#include "SectionRoom.h"
#include "TextUtils.h"

namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
// Zeros are written a block at a time: a large section costs no large buffer.
constexpr std::size_t kZeroBlock = 64 * 1024;

// The end of a row's virtual range as the loader maps it.
std::uint64_t VirtualEnd(const SectionRow& row) {
    // VOffset is widened before the addition: 0xFFFFF000 plus 0x2000 gives 0x100001000 here, where
    // 32 bits would wrap to 0x1000 and pass the later limits.
    return std::uint64_t{row.VOffset} + (row.VSize != 0 ? row.VSize : row.RSize);
}

// Bytes of the file the header writes of a save can touch, kept so that a
// failed save can put them back.
struct SavedBytes {
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Bytes;
};

SavedBytes Keep(BinaryFile& file, std::int64_t offset, std::int64_t size, std::int64_t fileSize) {
    SavedBytes kept{offset, {}};
    const std::int64_t end = std::min(offset + size, fileSize);
    if (offset < 0 || end <= offset) return kept;
    kept.Bytes.resize(static_cast<std::size_t>(end - offset));
    kept.Bytes.resize(file.ReadAt(offset, kept.Bytes));
    return kept;
}

bool AppendZeros(BinaryFile& file, std::int64_t from, std::int64_t to) {
    static const std::array<std::uint8_t, kZeroBlock> zeros{};
    for (std::int64_t at = from; at < to;) {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kZeroBlock));
        if (!file.WriteAt(at, std::span(zeros).first(take))) return false;
        at += static_cast<std::int64_t>(take);
    }
    return true;
}

}  // namespace

std::optional<FreeOffsets> NextFreeOffsets(std::span<const SectionRow> rows, std::uint32_t sizeOfHeaders,
                                           std::uint32_t sectionAlignment, std::uint32_t fileAlignment,
                                           std::int64_t fileSize) {
    std::uint64_t virtualEnd = sizeOfHeaders;
    // The highest end wins whatever order the rows are in; with no rows sizeOfHeaders alone
    // decides.
    for (const SectionRow& row : rows) virtualEnd = std::max(virtualEnd, VirtualEnd(row));
    // With a highest end of 0x2234 and an alignment of 0x1000 the new section goes to 0x3000.
    const std::uint64_t vOffset = RoundUp(virtualEnd, sectionAlignment);
    // BinaryFile::Size reports failure as -1, which would become a huge offset if cast as it is.
    const auto fileEnd = static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize, 0));
    const std::uint64_t rOffset = RoundUp(fileEnd, fileAlignment);
    // Exactly 4 GiB is refused as well, since it would narrow to 0.
    if (vOffset >= kFourGiB || rOffset >= kFourGiB) return std::nullopt;
    return FreeOffsets{static_cast<std::uint32_t>(vOffset), static_cast<std::uint32_t>(rOffset)};
}

SectionRow AppendedRow(const SectionRow& typed, const FreeOffsets& offsets, std::uint32_t fileAlignment) {
    SectionRow row = typed;
    row.VOffset = offsets.VOffset;
    row.ROffset = offsets.ROffset;
    // A size within one block of 4 GiB stays as typed rather than wrap to 0.
    const std::uint64_t rawSize = RoundUp(typed.RSize, fileAlignment);
    // An RSize of 0x201 with a fileAlignment of 0x200 becomes 0x400; 0 stays 0.
    if (rawSize < kFourGiB) row.RSize = static_cast<std::uint32_t>(rawSize);
    return row;
}

Status SaveEditsAppending(BinaryFile& target, const TFileStruct& loaded, HeaderEdits edits,
                          std::span<const SectionRow> rows, std::size_t appended) {
    const std::string& path = target.Path();
    const auto refused = [&path](const std::string& why) {
        return Failure{FailureKind::Refused,
                       "Cannot add the section's raw data to " + path + ": " + why + "\rNothing was written.", true};
    };
    if (!target.IsWritable()) return SaveEdits(target, loaded, edits, rows);  // says so in its words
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
    const auto sizeOfHeaders = static_cast<std::uint32_t>(edits[kSizeOfHeadersField]);
    if (const Status room = CheckSectionTableRoom(loaded, sizeOfHeaders, rows); !room) {
        return Failure{FailureKind::NoRoom, room.error().Message + "\rNothing was written to " + path + ".", true};
    }

    // What the header writes can overwrite: the header values (the data
    // directories end 0x108 bytes after the signature at the most) and the
    // section table as saved.
    constexpr std::int64_t kHeaderValuesSpan = 0x110;
    const std::int64_t tableSpan =
        PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(std::max(rows.size(), loaded.Sections.size()));
    const std::array kept{Keep(target, loaded.PeOffset, kHeaderValuesSpan, oldSize),
                          Keep(target, loaded.SectionTableOffset, tableSpan, oldSize)};
    // Whether the undo worked or not, the file was written to.
    const auto undo = [&](const Failure& failure) {
        bool restored = target.Truncate(oldSize);
        for (const SavedBytes& bytes : kept) restored = target.WriteAt(bytes.Offset, bytes.Bytes) && restored;
        return Failure{failure.Kind,
                       failure.Message + (restored ? "\rThe file was put back as it was."
                                                   : "\rThe file could not be put back as it was either.")};
    };
    const auto cutBack = [&](const Failure& failure) {
        return Failure{failure.Kind,
                       failure.Message + (target.Truncate(oldSize) ? "\rThe file was put back as it was."
                                                                   : "\rThe file could not be put back as it was.")};
    };

    if (!AppendZeros(target, oldSize, static_cast<std::int64_t>(rawEnd))) {
        return cutBack({FailureKind::CannotWrite, "Cannot add the section's raw data to " + path +
                                                      ": the disk is full or the file is read-only."});
    }
    if (const Status saved = SaveEdits(target, loaded, edits, rows); !saved) {
        return saved.error().NothingWritten ? cutBack(saved.error()) : undo(saved.error());
    }
    return {};
}
