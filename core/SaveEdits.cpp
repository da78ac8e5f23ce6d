/*
 * Writes edited header fields, data directories and section rows back into an open PE file. The
 * loaded summary is the baseline: edits are compared with it to decide what has changed, what must
 * be checked and what is written. Every refusal comes before the first write, so a refused save
 * leaves the file as it was, while a failed write can leave earlier ones in place. The SaveEdits
 * that takes box values lays them over a full copy of the loaded values and hands that to the
 * other one.
 */
#include "SaveEdits.h"

#include <algorithm>
#include <array>

#include "DataDirectoryNames.h"
#include "SectionRoom.h"

// Values count from 0 and boxes from 1, so value 0 belongs to box 1. The index must lead to a box
// that has a field, since the result is dereferenced at once.
const HeaderField& FieldOfValue(std::size_t index) { return *FieldOfBox(static_cast<int>(index) + 1); }

HeaderValues HeaderValuesFromSummary(const TFileStruct& s) {
    HeaderValues values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = s.FieldValues[IndexOfField(FieldOfValue(i))];
    }
    return values;
}

// SaveEdits builds its baseline rows with this function too, so a row the user left alone compares
// equal to the loaded one. NameBytes travels beside the text because the text may not hold all
// eight bytes of the name field.
std::vector<SectionRow> SectionRowsFromSummary(const TFileStruct& summary) {
    std::vector<SectionRow> rows;
    rows.reserve(summary.Sections.size());
    for (const auto& section : summary.Sections) {
        rows.push_back({section.Name, static_cast<std::uint32_t>(section.VOffset),
                        static_cast<std::uint32_t>(section.VSize), static_cast<std::uint32_t>(section.ROffset),
                        static_cast<std::uint32_t>(section.RSize), static_cast<std::uint32_t>(section.Flags),
                        section.NameBytes});
    }
    return rows;
}

// Gives the eight bytes to write for a row's name. While Name matches the loaded bytes up to their
// first zero, those bytes go back whole, so what follows the zero survives. A changed name is cut
// to eight bytes or padded with zeros: .textbss1 is written as .textbss.
std::array<std::uint8_t, 8> SectionNameField(const SectionRow& row) {
    const auto zero = std::find(row.NameBytes.begin(), row.NameBytes.end(), std::uint8_t{0});
    // A char may be signed: without the cast, the byte 0xE9 would not equal the same character in
    // Name.
    const auto sameByte = [](std::uint8_t loaded, char typed) { return loaded == static_cast<std::uint8_t>(typed); };
    if (std::equal(row.NameBytes.begin(), zero, row.Name.begin(), row.Name.end(), sameByte)) return row.NameBytes;
    std::array<std::uint8_t, 8> field{};
    const std::size_t length = std::min(row.Name.size(), field.size());
    std::copy_n(row.Name.begin(), length, field.begin());
    return field;
}

// Starts from every loaded value, so that whatever the caller leaves alone counts as unchanged in
// SaveEdits.
HeaderEdits HeaderEditsFromSummary(const TFileStruct& summary) {
    HeaderEdits edits;
    edits.Fields = summary.FieldValues;
    edits.Directories = summary.DataDirectories;
    return edits;
}

// Replaces only the fields that have a box; the other fields and the directories keep what edits
// already held.
void ApplyHeaderValues(HeaderEdits& edits, const TFileStruct& /*loaded*/, const HeaderValues& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        edits[FieldOfValue(i)] = values[i];
    }
}

namespace {

constexpr const char* kWriteFailureReason = ": the disk is full or the file is read-only.";

// Writes the name and five numbers of one section header and leaves its other bytes as the file
// holds them. The chain stops at the first failed write, so a row can end up partly written.
bool WriteRow(BinaryFile& target, std::int64_t base, const SectionRow& row) {
    using namespace PeLayout;
    const auto dword = [&](std::uint32_t value, std::int64_t offset) {
        return WriteFileValue(target, static_cast<std::int32_t>(value), base + offset, kWidthDword);
    };
    return target.WriteAt(base + kSectionName, SectionNameField(row)) && dword(row.VSize, kSectionVSize) &&
           dword(row.VOffset, kSectionVOffset) && dword(row.RSize, kSectionRSize) &&
           dword(row.ROffset, kSectionROffset) && dword(row.Flags, kSectionFlags);
}

// A field of 1, 2, 4 or 8 bytes, least significant byte first.
bool WriteField(BinaryFile& target, std::uint64_t value, std::int64_t offset, std::uint8_t width) {
    // WriteFileValue takes 32 bits, enough for widths up to 4, so an 8-byte value is laid out by
    // hand below.
    if (width != 8) return WriteFileValue(target, static_cast<std::int32_t>(value), offset, WidthCodeOf(width));
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return target.WriteAt(offset, bytes);
}

// Where the data-directory entries lie, from the "PE" signature.
std::int64_t DirectoriesOffset(const TFileStruct& loaded) {
    // PE32+ has wider fields ahead of the directories, so they start 16 bytes later than in PE32.
    return loaded.IsPe32Plus() ? PeLayout::kDataDirectoriesPe32Plus : PeLayout::kDataDirectoriesPe32;
}

}  // namespace

Status SaveEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderValues& values,
                 std::span<const SectionRow> rows) {
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    ApplyHeaderValues(edits, loaded, values);
    return SaveEdits(target, loaded, edits, rows);
}

Status SaveEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits,
                 std::span<const SectionRow> rows) {
    const std::string& path = target.Path();
    if (!target.IsWritable()) {
        return Failure{FailureKind::CannotOpen,
                       "Cannot save the changes to " + (path.empty() ? std::string("the file") : path) +
                           ": it is not open for writing.",
                       true};
    }
    if (loaded.PeOffset < 0 || loaded.SectionTableOffset < 0) {
        return Failure{FailureKind::Refused,
                       "Cannot save the changes to " + path + ": its headers lie outside the file.", true};
    }
    // Room is judged by the Size Of Headers being saved, not the loaded one, so raising it can
    // make room for a section added in the same save.
    const auto sizeOfHeaders = static_cast<std::uint32_t>(edits[kSizeOfHeadersField]);
    if (const Status room = CheckSectionTableRoom(loaded, sizeOfHeaders, rows); !room) {
        return Failure{FailureKind::NoRoom, room.error().Message + "\rNothing was written to " + path + ".", true};
    }

    // An unchanged value or row is rewritten with the bytes the file holds,
    // except where it runs past the end of a cut-short file: there it was
    // read as zeros or a repeated byte, and writing it would grow the file.
    // A changed one there has nowhere to go: the save is refused whole.
    const std::int64_t fileSize = target.Size();
    const std::vector<SectionRow> loadedRows = SectionRowsFromSummary(loaded);
    // A range that ends exactly at the file's size still fits: 4 bytes at offset 396 lie inside a
    // file of 400.
    const auto pastEnd = [fileSize](std::int64_t offset, std::int64_t size) { return offset + size > fileSize; };
    const auto cutShort = [&path](const std::string& what) {
        return Failure{FailureKind::Refused,
                       "Cannot save the changes to " + path + ": its headers are cut short, and " + what +
                           " lies past the end of the file.\rNothing was written.",
                       true};
    };
    const auto refused = [&path](const std::string& why) {
        return Failure{FailureKind::Refused,
                       "Cannot save the changes to " + path + ": " + why + "\rNothing was written.", true};
    };
    // Unlike the two refusals above, this message does not say that nothing was written, since
    // earlier writes may have gone through.
    const auto writeFailed = [&path](const std::string& what) {
        return Failure{FailureKind::CannotWrite, "Cannot write " + what + " of " + path + kWriteFailureReason};
    };

    const std::int64_t peOffset = loaded.PeOffset;
    const auto fieldChanged = [&](std::size_t i) { return edits.Fields[i] != loaded.FieldValues[i]; };
    // The box values are rewritten every time; any other field only when changed.
    const auto fieldWritten = [&](std::size_t i) { return kHeaderFields[i].Box != 0 || fieldChanged(i); };
    const auto rowAt = [&loaded](std::size_t k) {
        return static_cast<std::int64_t>(loaded.SectionTableOffset) +
               PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(k);
    };
    // Rows are matched by position. One beyond the loaded rows is new and so counts as changed,
    // which makes the check below demand room for it inside the file.
    const auto rowUnchanged = [&](std::size_t k) { return k < loadedRows.size() && rows[k] == loadedRows[k]; };

    // First pass, checks only: each changed field needs a place in this kind of optional header
    // and must lie inside the file. Layout offsets count from the "PE" signature, hence the added
    // peOffset.
    for (std::size_t i = 0; i < kHeaderFields.size(); ++i) {
        const FieldLayout layout = LayoutOf(kHeaderFields[i], loaded);
        if (!fieldChanged(i)) continue;
        const std::string label(kHeaderFields[i].Label);
        if (!layout.Exists()) return refused("this file's optional header has no place for " + label + ".");
        if (pastEnd(peOffset + layout.Offset, layout.Width)) return cutShort(label);
    }

    // The entries the file will declare, and the end of its optional header.
    // The count as loaded was read where the magic says it lies; a count
    // being saved is the one the file will declare.
    const std::size_t countField = IndexOfField(*FieldBySetName("NumberOfRvaAndSizes"));
    // A new count is capped at the size of the table: with room for 16 entries, an edit to 20
    // declares 16.
    const std::uint64_t declaredEntries =
        fieldChanged(countField) ? std::min<std::uint64_t>(edits.Fields[countField], PeLayout::kDataDirectoryCount)
                                 : loaded.DataDirectoryCount;
    // The file holds this size in 16 bits, so higher bits of the edit are ignored. The end counts
    // from the "PE" signature, as entryAt does, so the two can be compared directly.
    const std::int64_t optionalHeaderEnd =
        PeLayout::kOptionalHeader + static_cast<std::int64_t>(edits[kSizeOfOptionalHeaderField] & 0xFFFF);
    const std::int64_t directories = DirectoriesOffset(loaded);
    const auto entryAt = [directories](std::size_t i) {
        return directories + PeLayout::kDataDirectoryEntrySize * static_cast<std::int64_t>(i);
    };
    // A changed entry must be declared, lie within the optional header and lie within the file.
    // The first two tests use the values being saved, so one save can raise the count and fill an
    // entry it adds.
    for (std::size_t i = 0; i < edits.Directories.size(); ++i) {
        if (edits.Directories[i] == loaded.DataDirectories[i]) continue;
        const std::string name = "the " + std::string(kDataDirectoryNames[i]) + " directory entry";
        if (i >= declaredEntries) {
            return refused("it declares " + std::to_string(declaredEntries) +
                           " data-directory entries (Number Of Rva And Sizes), so " + name + " is not one of them.");
        }
        if (entryAt(i) + PeLayout::kDataDirectoryEntrySize > optionalHeaderEnd) {
            return refused(name + " lies past the end of the optional header (Size Of Optional Header).");
        }
        if (pastEnd(peOffset + entryAt(i), PeLayout::kDataDirectoryEntrySize)) return cutShort(name);
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!rowUnchanged(k) && pastEnd(rowAt(k), PeLayout::kSectionHeaderSize)) {
            return cutShort("section header " + std::to_string(k + 1));
        }
    }

    // Second pass: writing starts here, in the order of the checks. Changed fields are known to
    // fit by now, so only an unchanged one can still be skipped for lying past the end.
    for (std::size_t i = 0; i < kHeaderFields.size(); ++i) {
        const FieldLayout layout = LayoutOf(kHeaderFields[i], loaded);
        if (!layout.Exists() || !fieldWritten(i)) continue;
        const std::int64_t at = peOffset + layout.Offset;
        if (!fieldChanged(i) && pastEnd(at, layout.Width)) continue;
        if (!WriteField(target, edits.Fields[i], at, layout.Width)) {
            return writeFailed("the header value " + std::string(kHeaderFields[i].Label));
        }
    }
    // Only changed entries are written, the address first and the size 4 bytes after it.
    for (std::size_t i = 0; i < edits.Directories.size(); ++i) {
        const TDataDirectory& entry = edits.Directories[i];
        if (entry == loaded.DataDirectories[i]) continue;
        const std::int64_t at = peOffset + entryAt(i);
        if (!WriteField(target, entry.Rva, at, 4) || !WriteField(target, entry.Size, at + 4, 4)) {
            return writeFailed("the " + std::string(kDataDirectoryNames[i]) + " directory entry");
        }
    }
    // Covers just the rows given: when there are fewer than were loaded, the headers after the
    // last one keep their bytes in the file.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::int64_t base = rowAt(k);
        if (rowUnchanged(k) && pastEnd(base, PeLayout::kSectionHeaderSize)) continue;
        if (!WriteRow(target, base, rows[k])) {
            return writeFailed("the section header " + std::to_string(k + 1));
        }
    }
    return {};
}
