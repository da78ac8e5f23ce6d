#include "write/SectionRoom.h"

#include <algorithm>
#include <array>
#include <optional>

#include "io/TextUtils.h"
#include "pe/Structures.h"
#include "read/AddressMap.h"

namespace {

std::string OffsetText(std::int64_t offset) {
    return HexText(static_cast<std::uint32_t>(std::clamp<std::int64_t>(offset, 0, 0xFFFFFFFF)), 8) + "h";
}

// The lowest non-zero ROffset among the rows that have raw data: a new
// header may not reach it. nullopt when no row has data.
std::optional<std::int64_t> FirstRawData(std::span<const SectionRow> rows) {
    std::optional<std::int64_t> lowest;
    for (const auto& row : rows) {
        if (row.RSize == 0 || row.ROffset == 0) continue;
        if (!lowest || row.ROffset < *lowest) lowest = row.ROffset;
    }
    return lowest;
}

// Something a new header must not cover, and where it starts in the file.
struct Obstacle {
    std::int64_t Start;
    std::string Name;
};

// The lowest-starting data directory whose data lies from the section table
// on and reaches into the new header slots [newSlotsStart, newSlotsEnd).
// Linkers put the bound imports right behind the table, within the headers,
// where the loader maps an RVA to the same file offset; an RVA in a section
// is placed by the address map, and the certificate entry holds a file
// offset already.
std::optional<Obstacle> DirectoryInTheWay(const TFileStruct& loaded, std::int64_t newSlotsStart,
                                          std::int64_t newSlotsEnd) {
    const AddressMap map(loaded);
    std::optional<Obstacle> first;
    for (std::size_t index = 0; index < loaded.DataDirectories.size(); ++index) {
        const TDataDirectory& entry = loaded.DataDirectories[index];
        if (entry.Rva == 0 || entry.Size == 0) continue;
        std::int64_t start = entry.Rva;
        if (index != DataDirectoryIndex::kCertificate) {
            const auto place = map.FromRva(entry.Rva);
            if (!place || !place->HasFileBytes) continue;
            start = static_cast<std::int64_t>(place->Offset);
        }
        const std::int64_t end = start + static_cast<std::int64_t>(entry.Size);
        if (start < loaded.SectionTableOffset || end <= newSlotsStart || start >= newSlotsEnd) continue;
        if (!first || start < first->Start) first = Obstacle{start, std::string(kDataDirectories[index].Holds)};
    }
    return first;
}

// Why header slot `slot` (from 0) cannot be written; nullopt when it can.
// `what` names the header in the sentence ("Section header 5", "A new
// section header"). Every slot from the existing ones up to `slot` is new,
// so all of them must stay clear of other data.
std::optional<std::string> SlotProblem(const TFileStruct& loaded, std::uint32_t sizeOfHeaders,
                                       std::optional<std::int64_t> rawData, std::size_t slot, const std::string& what) {
    if (slot >= kMaxSectionRows) return "A PE file holds at most 65535 sections.";
    const std::size_t existing = ExistingSectionSlots(loaded);
    if (slot < existing) return {};
    const auto slotStart = [&loaded](std::size_t index) {
        return static_cast<std::int64_t>(loaded.SectionTableOffset) +
               PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(index);
    };
    const std::int64_t end = slotStart(slot + 1);
    if (end > static_cast<std::int64_t>(sizeOfHeaders)) {
        return what + " would end at " + OffsetText(end) + ", past the end of the headers (Size Of Headers " +
               OffsetText(sizeOfHeaders) + ").";
    }
    // Of the data a new header would cover, the message names what starts first.
    std::optional<Obstacle> obstacle = DirectoryInTheWay(loaded, slotStart(existing), end);
    if (rawData && end > *rawData && (!obstacle || *rawData <= obstacle->Start)) {
        obstacle = Obstacle{*rawData, "first section's data"};
    }
    if (obstacle) {
        return what + " would end at " + OffsetText(end) + ", past the start of the " + obstacle->Name + " at " +
               OffsetText(obstacle->Start) + ".";
    }
    return {};
}

}  // namespace

std::size_t ExistingSectionSlots(const TFileStruct& loaded) {
    const std::size_t declared = static_cast<std::size_t>(std::max(loaded.NumberOfSections, 0));
    return std::min(declared, loaded.Sections.size());
}

namespace {

Failure NoRoom(const std::string& why) { return {FailureKind::NoRoom, std::string(kNoRoomText) + "\r" + why}; }

}  // namespace

Status CheckSectionTableRoom(const TFileStruct& loaded, std::uint32_t sizeOfHeaders, std::span<const SectionRow> rows) {
    if (rows.size() > kMaxSectionRows) return NoRoom("A PE file holds at most 65535 sections.");
    const auto rawData = FirstRawData(rows);
    // Only the slots past the existing ones can fail, and the last of them
    // ends highest: checking it covers every slot before it.
    if (rows.size() <= ExistingSectionSlots(loaded)) return {};
    const std::size_t last = rows.size() - 1;
    const std::optional<std::string> problem =
        SlotProblem(loaded, sizeOfHeaders, rawData, last, "Section header " + std::to_string(last + 1));
    if (!problem) return {};
    return NoRoom(*problem);
}

Status CanAddSection(const TFileStruct& loaded, std::uint32_t sizeOfHeaders, std::span<const SectionRow> rowsNow) {
    const std::optional<std::string> problem =
        SlotProblem(loaded, sizeOfHeaders, FirstRawData(rowsNow), rowsNow.size(), "A new section header");
    if (!problem) return {};
    return NoRoom(*problem);
}
