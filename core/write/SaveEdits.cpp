#include "write/SaveEdits.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "io/ByteAccess.h"
#include "io/TextUtils.h"
#include "pe/DataDirectoryNames.h"
#include "write/ChecksumFix.h"
#include "write/SectionRoom.h"
#include "write/WriteTransaction.h"

const HeaderField& FieldOfValue(std::size_t index) { return *FieldOfBox(static_cast<int>(index) + 1); }

HeaderValues HeaderValuesFromSummary(const TFileStruct& s) {
    HeaderValues values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = s.FieldValues[IndexOfField(FieldOfValue(i))];
    }
    return values;
}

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

std::array<std::uint8_t, 8> SectionNameField(const SectionRow& row) {
    const auto zero = std::find(row.NameBytes.begin(), row.NameBytes.end(), std::uint8_t{0});
    const auto sameByte = [](std::uint8_t loaded, char typed) { return loaded == static_cast<std::uint8_t>(typed); };
    if (std::equal(row.NameBytes.begin(), zero, row.Name.begin(), row.Name.end(), sameByte)) return row.NameBytes;
    std::array<std::uint8_t, 8> field{};
    const std::size_t length = std::min(row.Name.size(), field.size());
    std::copy_n(row.Name.begin(), length, field.begin());
    return field;
}

HeaderEdits HeaderEditsFromSummary(const TFileStruct& summary) {
    HeaderEdits edits;
    edits.Fields = summary.FieldValues;
    edits.Directories = summary.DataDirectories;
    return edits;
}

void ApplyHeaderValues(HeaderEdits& edits, const TFileStruct& /*loaded*/, const HeaderValues& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        edits[FieldOfValue(i)] = values[i];
    }
}

namespace {

// Where the data-directory entries lie, from the "PE" signature.
std::int64_t DirectoriesOffset(const TFileStruct& loaded) {
    return loaded.IsPe32Plus() ? PeLayout::kDataDirectoriesPe32Plus : PeLayout::kDataDirectoriesPe32;
}

std::string RowLabel(std::size_t k, const SectionRow& row) {
    return "section header " + std::to_string(k + 1) + " (" + row.Name + ")";
}

// The changes of one row: its name, its four sizes and offsets and its
// flags, each only where it differs from before. The bytes before are the
// row as loaded, or, for a row the table did not have, what the file holds.
void PlanRow(WritePlan& plan, BinaryFile& target, std::int64_t base, std::size_t k, const SectionRow& row,
             const SectionRow* loadedRow) {
    using namespace PeLayout;
    const std::string label = RowLabel(k, row);
    std::array<std::uint8_t, kSectionHeaderSize> before{};
    if (!loadedRow) target.ReadAt(base, before);
    const auto dwordBefore = [&](std::uint32_t loadedValue, std::int64_t at) {
        if (loadedRow) return loadedValue;
        return LittleEndian32(before.data() + at);
    };
    const auto nameField = SectionNameField(row);
    std::vector<std::uint8_t> oldName(before.begin(), before.begin() + 8);
    if (loadedRow) oldName.assign(loadedRow->NameBytes.begin(), loadedRow->NameBytes.end());
    if (!std::equal(oldName.begin(), oldName.end(), nameField.begin())) {
        PlanBytes(plan, base + kSectionName, oldName, {nameField.begin(), nameField.end()}, label + " Name");
        plan.Changes.back().OldValue = loadedRow ? loadedRow->Name : std::string();
        plan.Changes.back().NewValue = row.Name;
    }
    const SectionRow none{};
    const SectionRow& was = loadedRow ? *loadedRow : none;
    PlanValue(plan, base + kSectionVSize, dwordBefore(was.VSize, kSectionVSize), row.VSize, 4, label + " VSize");
    PlanValue(plan, base + kSectionVOffset, dwordBefore(was.VOffset, kSectionVOffset), row.VOffset, 4,
              label + " VOffset");
    PlanValue(plan, base + kSectionRSize, dwordBefore(was.RSize, kSectionRSize), row.RSize, 4, label + " RSize");
    PlanValue(plan, base + kSectionROffset, dwordBefore(was.ROffset, kSectionROffset), row.ROffset, 4,
              label + " ROffset");
    PlanValue(plan, base + kSectionFlags, dwordBefore(was.Flags, kSectionFlags), row.Flags, 4, label + " Flags");
}

// The typed bytes as one change per run of adjacent offsets, each named by
// where it starts.
void PlanTypedBytes(WritePlan& plan, const ByteEdits& bytes) {
    auto run = bytes.begin();
    while (run != bytes.end()) {
        std::vector<std::uint8_t> before;
        std::vector<std::uint8_t> after;
        const std::int64_t start = run->first;
        std::int64_t next = start;
        for (; run != bytes.end() && run->first == next; ++run, ++next) {
            before.push_back(run->second.Loaded);
            after.push_back(run->second.Value);
        }
        PlanBytes(plan, start, std::move(before), std::move(after),
                  "bytes at " + HexText64(static_cast<std::uint64_t>(start), 8));
    }
}

}  // namespace

Result<WritePlan> SaveEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderValues& values,
                            std::span<const SectionRow> rows) {
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    ApplyHeaderValues(edits, loaded, values);
    return SaveEdits(target, loaded, edits, rows);
}

Result<WritePlan> SaveEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits,
                            std::span<const SectionRow> rows) {
    const std::string& path = target.Path();
    if (!target.IsWritable()) {
        return Failure{FailureKind::CannotOpen,
                       "Cannot save the changes to " + (path.empty() ? std::string("the file") : path) +
                           ": it is not open for writing.",
                       true};
    }
    Result<WritePlan> plan = PlanSave(target, loaded, edits, rows);
    if (!plan) return plan.error();
    plan.value().Command = "Save changes";
    if (Status written = ApplyWrite(target, plan.value()); !written) return written.error();
    return plan;
}

Result<WritePlan> PlanSave(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits,
                           std::span<const SectionRow> rows) {
    Result<WritePlan> plan = PlanEdits(target, loaded, edits, rows);
    if (!plan) return plan;
    if (Status checksum = PlanChecksumUpdate(target, loaded, edits, plan.value()); !checksum) return checksum.error();
    return plan;
}

Result<WritePlan> PlanEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderEdits& edits,
                            std::span<const SectionRow> rows) {
    const std::string& path = target.Path();
    if (loaded.PeOffset < 0 || loaded.SectionTableOffset < 0) {
        return Failure{FailureKind::Refused,
                       "Cannot save the changes to " + path + ": its headers lie outside the file.", true};
    }
    const auto sizeOfHeaders = static_cast<std::uint32_t>(edits[kSizeOfHeadersField]);
    if (const Status room = CheckSectionTableRoom(loaded, sizeOfHeaders, rows); !room) {
        return Failure{FailureKind::NoRoom, room.error().Message + "\rNothing was written to " + path + ".", true};
    }

    // Only what changed is written: a value or row as loaded is left as the
    // file holds it now, so a save never puts back what another program
    // changed since. A changed one past the end of a cut-short file has
    // nowhere to go: the save is refused whole.
    const std::int64_t fileSize = target.Size();
    const std::vector<SectionRow> loadedRows = SectionRowsFromSummary(loaded);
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

    const std::int64_t peOffset = loaded.PeOffset;
    const auto fieldChanged = [&](std::size_t i) { return edits.Fields[i] != loaded.FieldValues[i]; };
    const auto rowAt = [&loaded](std::size_t k) {
        return static_cast<std::int64_t>(loaded.SectionTableOffset) +
               PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(k);
    };
    const auto rowUnchanged = [&](std::size_t k) { return k < loadedRows.size() && rows[k] == loadedRows[k]; };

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
    const std::uint64_t declaredEntries =
        fieldChanged(countField) ? std::min<std::uint64_t>(edits.Fields[countField], PeLayout::kDataDirectoryCount)
                                 : loaded.DataDirectoryCount;
    const std::int64_t optionalHeaderEnd =
        PeLayout::kOptionalHeader + static_cast<std::int64_t>(edits[kSizeOfOptionalHeaderField] & 0xFFFF);
    const std::int64_t directories = DirectoriesOffset(loaded);
    const auto entryAt = [directories](std::size_t i) {
        return directories + PeLayout::kDataDirectoryEntrySize * static_cast<std::int64_t>(i);
    };
    for (std::size_t i = 0; i < edits.Directories.size(); ++i) {
        if (edits.Directories[i] == loaded.DataDirectories[i]) continue;
        const std::string name = "the " + std::string(kDataDirectories[i].SetName) + " directory entry";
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
    for (const auto& [offset, edit] : edits.Bytes) {
        if (offset < 0 || pastEnd(offset, 1))
            return refused("the byte typed at " +
                           HexText64(static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)), 8) +
                           " lies past the end of the file.");
    }

    WritePlan plan;
    for (std::size_t i = 0; i < kHeaderFields.size(); ++i) {
        const FieldLayout layout = LayoutOf(kHeaderFields[i], loaded);
        if (!layout.Exists() || !fieldChanged(i)) continue;
        PlanValue(plan, peOffset + layout.Offset, loaded.FieldValues[i], edits.Fields[i], layout.Width,
                  std::string(kHeaderFields[i].Label));
    }
    for (std::size_t i = 0; i < edits.Directories.size(); ++i) {
        const TDataDirectory& entry = edits.Directories[i];
        const TDataDirectory& before = loaded.DataDirectories[i];
        if (entry == before) continue;
        const std::int64_t at = peOffset + entryAt(i);
        const std::string name(kDataDirectories[i].SetName);
        PlanValue(plan, at, before.Rva, entry.Rva, 4, name + ".Rva");
        PlanValue(plan, at + 4, before.Size, entry.Size, 4, name + ".Size");
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rowUnchanged(k)) continue;
        PlanRow(plan, target, rowAt(k), k, rows[k], k < loadedRows.size() ? &loadedRows[k] : nullptr);
    }
    PlanTypedBytes(plan, edits.Bytes);
    // A shorter table frees the slots behind its new end: they are cleared,
    // so no header of a removed section is left for a reader that looks past
    // NumberOfSections. Only what the file holds is cleared.
    for (std::size_t k = rows.size(); k < loadedRows.size(); ++k) {
        const std::int64_t at = rowAt(k);
        if (pastEnd(at, PeLayout::kSectionHeaderSize)) break;
        constexpr auto kSlotSize = static_cast<std::size_t>(PeLayout::kSectionHeaderSize);
        std::vector<std::uint8_t> before(kSlotSize);
        target.ReadAt(at, before);
        PlanBytes(plan, at, std::move(before), std::vector<std::uint8_t>(kSlotSize, 0),
                  "freed section header " + std::to_string(k + 1));
    }
    if (Status overlaps = CheckOverlaps(plan, path); !overlaps) return overlaps.error();
    return plan;
}

void RebaseTypedBytes(BinaryFile& target, ByteEdits& bytes) {
    for (auto& [offset, edit] : bytes) {
        std::array<std::uint8_t, 1> now{};
        if (target.ReadAt(offset, now) == 1) edit.Loaded = now[0];
    }
}

RebasedEdits RebaseEdits(const TFileStruct& loaded, const TFileStruct& current, const HeaderEdits& edits,
                         std::span<const SectionRow> rows) {
    RebasedEdits rebased{HeaderEditsFromSummary(current), SectionRowsFromSummary(current)};
    for (std::size_t i = 0; i < edits.Fields.size(); ++i) {
        if (edits.Fields[i] != loaded.FieldValues[i]) rebased.Header.Fields[i] = edits.Fields[i];
    }
    for (std::size_t i = 0; i < edits.Directories.size(); ++i) {
        if (!(edits.Directories[i] == loaded.DataDirectories[i])) rebased.Header.Directories[i] = edits.Directories[i];
    }
    // Their loaded bytes are still the ones the user saw: RebaseTypedBytes
    // takes the file's.
    rebased.Header.Bytes = edits.Bytes;
    const std::vector<SectionRow> loadedRows = SectionRowsFromSummary(loaded);
    if (rows.size() != loadedRows.size() || rebased.Rows.size() != loadedRows.size()) {
        rebased.Rows.assign(rows.begin(), rows.end());
        return rebased;
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!(rows[k] == loadedRows[k])) rebased.Rows[k] = rows[k];
    }
    return rebased;
}
