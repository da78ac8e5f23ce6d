#include "SectionRoom.h"

#include <algorithm>
#include <optional>

#include "TextUtils.h"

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

// Why header slot `slot` (from 0) cannot be written, or "" when it can.
// `what` names the header in the sentence ("Section header 5", "A new
// section header").
std::string SlotProblem(const TFileStruct& loaded, std::uint32_t sizeOfHeaders, std::optional<std::int64_t> rawData,
                        std::size_t slot, const std::string& what) {
    if (slot >= kMaxSectionRows) return "A PE file holds at most 65535 sections.";
    if (slot < ExistingSectionSlots(loaded)) return {};
    const std::int64_t end = static_cast<std::int64_t>(loaded.SectionTableOffset) +
                             PeLayout::kSectionHeaderSize * (static_cast<std::int64_t>(slot) + 1);
    if (end > static_cast<std::int64_t>(sizeOfHeaders)) {
        return what + " would end at " + OffsetText(end) + ", past the end of the headers (Size Of Headers " +
               OffsetText(sizeOfHeaders) + ").";
    }
    if (rawData && end > *rawData) {
        return what + " would end at " + OffsetText(end) + ", past the start of the first section's data at " +
               OffsetText(*rawData) + ".";
    }
    return {};
}

}  // namespace

std::size_t ExistingSectionSlots(const TFileStruct& loaded) {
    const std::size_t declared = static_cast<std::size_t>(std::max(loaded.NumberOfSections, 0));
    return std::min(declared, loaded.Sections.size());
}

RoomVerdict CheckSectionTableRoom(const TFileStruct& loaded, std::uint32_t sizeOfHeaders,
                                  std::span<const SectionRow> rows) {
    if (rows.size() > kMaxSectionRows) {
        return {false, std::string(kNoRoomText) + "\rA PE file holds at most 65535 sections."};
    }
    const auto rawData = FirstRawData(rows);
    // Only the slots past the existing ones can fail, and the last of them
    // ends highest: checking it covers every slot before it.
    if (rows.size() <= ExistingSectionSlots(loaded)) return {true, {}};
    const std::size_t last = rows.size() - 1;
    const std::string problem =
        SlotProblem(loaded, sizeOfHeaders, rawData, last, "Section header " + std::to_string(last + 1));
    if (problem.empty()) return {true, {}};
    return {false, std::string(kNoRoomText) + "\r" + problem};
}

RoomVerdict CanAddSection(const TFileStruct& loaded, std::span<const SectionRow> rowsNow) {
    const std::string problem =
        SlotProblem(loaded, static_cast<std::uint32_t>(loaded.SizeOfHeaders), FirstRawData(rowsNow), rowsNow.size(),
                    "A new section header");
    if (problem.empty()) return {true, {}};
    return {false, std::string(kNoRoomText) + "\r" + problem};
}
