#include "SaveEdits.h"

#include <algorithm>
#include <array>

#include "SectionRoom.h"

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

namespace {

constexpr const char* kWriteFailureReason = ": the disk is full or the file is read-only.";

// A header value at its layout's width: 1, 2 or 4 bytes, or 8 as two
// double words, low one first.
bool WriteValue(BinaryFile& target, std::uint64_t value, std::int64_t offset, std::uint8_t width) {
    const auto dword = [&](std::uint64_t part, std::int64_t at) {
        return WriteFileValue(target, static_cast<std::int32_t>(static_cast<std::uint32_t>(part)), at, kWidthDword);
    };
    if (width == 8) return dword(value, offset) && dword(value >> 32, offset + 4);
    return WriteFileValue(target, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)), offset,
                          WidthCodeOf(width));
}

bool WriteRow(BinaryFile& target, std::int64_t base, const SectionRow& row) {
    using namespace PeLayout;
    const auto dword = [&](std::uint32_t value, std::int64_t offset) {
        return WriteFileValue(target, static_cast<std::int32_t>(value), base + offset, kWidthDword);
    };
    return target.WriteAt(base + kSectionName, SectionNameField(row)) && dword(row.VSize, kSectionVSize) &&
           dword(row.VOffset, kSectionVOffset) && dword(row.RSize, kSectionRSize) &&
           dword(row.ROffset, kSectionROffset) && dword(row.Flags, kSectionFlags);
}

}  // namespace

SaveOutcome SaveEdits(BinaryFile& target, const TFileStruct& loaded, const HeaderValues& values,
                      std::span<const SectionRow> rows) {
    const std::string& path = target.Path();
    if (!target.IsWritable()) {
        return {false, "Cannot save the changes to " + (path.empty() ? std::string("the file") : path) +
                           ": it is not open for writing.", true};
    }
    if (loaded.PeOffset < 0 || loaded.SectionTableOffset < 0) {
        return {false, "Cannot save the changes to " + path + ": its headers lie outside the file.", true};
    }
    const RoomVerdict room =
        CheckSectionTableRoom(loaded, static_cast<std::uint32_t>(values[kSizeOfHeadersField]), rows);
    if (!room.Fits) return {false, room.Message + "\rNothing was written to " + path + ".", true};

    // An unchanged value or row is rewritten with the bytes the file holds,
    // except where it runs past the end of a cut-short file: there it was
    // read as zeros or a repeated byte, and writing it would grow the file.
    // A changed one there has nowhere to go: the save is refused whole.
    const std::int64_t fileSize = target.Size();
    const HeaderValues loadedValues = HeaderValuesFromSummary(loaded);
    const std::vector<SectionRow> loadedRows = SectionRowsFromSummary(loaded);
    const auto pastEnd = [fileSize](std::int64_t offset, std::int64_t size) { return offset + size > fileSize; };
    const auto cutShort = [&path](const std::string& what) {
        return SaveOutcome{false, "Cannot save the changes to " + path + ": its headers are cut short, and " + what +
                                      " lies past the end of the file.\rNothing was written.", true};
    };

    const std::int64_t peOffset = loaded.PeOffset;
    const auto layoutOf = [&loaded](std::size_t i) { return LayoutOf(FieldOfValue(i), loaded); };
    const auto valueAt = [&](std::size_t i) { return peOffset + layoutOf(i).Offset; };
    const auto rowAt = [&loaded](std::size_t k) {
        return static_cast<std::int64_t>(loaded.SectionTableOffset) +
               PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(k);
    };
    const auto rowUnchanged = [&](std::size_t k) { return k < loadedRows.size() && rows[k] == loadedRows[k]; };

    for (std::size_t i = 0; i < values.size(); ++i) {
        if (layoutOf(i).Exists() && values[i] != loadedValues[i] && pastEnd(valueAt(i), layoutOf(i).Width)) {
            return cutShort(std::string(FieldOfValue(i).Label));
        }
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!rowUnchanged(k) && pastEnd(rowAt(k), PeLayout::kSectionHeaderSize)) {
            return cutShort("section header " + std::to_string(k + 1));
        }
    }

    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t width = layoutOf(i).Width;
        if (width == 0) continue;  // no such field in this layout
        if (values[i] == loadedValues[i] && pastEnd(valueAt(i), width)) continue;
        if (!WriteValue(target, values[i], valueAt(i), width)) {
            return {false, "Cannot write the header value " + std::string(FieldOfValue(i).Label) + " of " + path +
                               kWriteFailureReason};
        }
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::int64_t base = rowAt(k);
        if (rowUnchanged(k) && pastEnd(base, PeLayout::kSectionHeaderSize)) continue;
        if (!WriteRow(target, base, rows[k])) {
            return {false, "Cannot write the section header " + std::to_string(k + 1) + " of " + path +
                               kWriteFailureReason};
        }
    }
    return {true, {}};
}
