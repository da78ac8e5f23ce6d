#include "edit/PendingValues.h"

#include <algorithm>

#include "triage/SectionDigests.h"

namespace {

bool SameAsLoaded(const SectionRow& row, const TSectionEntry& loaded) {
    return row.Name == loaded.Name && row.VOffset == static_cast<std::uint32_t>(loaded.VOffset) &&
           row.VSize == static_cast<std::uint32_t>(loaded.VSize) &&
           row.ROffset == static_cast<std::uint32_t>(loaded.ROffset) &&
           row.RSize == static_cast<std::uint32_t>(loaded.RSize) &&
           row.Flags == static_cast<std::uint32_t>(loaded.Flags);
}

}  // namespace

void PendingValues::Load(const TFileStruct& summary) {
    HeaderFields = {};
    const HeaderValues loaded = HeaderValuesFromSummary(summary);
    for (std::size_t index = 0; index < loaded.size(); ++index)
        HeaderFields[index + 1] = static_cast<std::uint32_t>(loaded[index]);
    ImageBase64 = summary.ImageBase64;
    std::copy_n(HeaderFields.begin(), LoadedFields.size(), LoadedFields.begin());
    LoadedImageBase64 = ImageBase64;
    Others = HeaderEditsFromSummary(summary);
    Sections.clear();
    std::size_t index = 0;
    for (SectionRow& row : SectionRowsFromSummary(summary)) Sections.push_back({std::move(row), false, index++});
}

void PendingValues::SetValue(std::size_t entry, std::uint32_t value) {
    if (entry >= HeaderFields.size()) return;
    HeaderFields[entry] = value;
}

bool PendingValues::ValueChanged(std::size_t entry) const {
    if (entry == 0 || entry >= LoadedFields.size()) return false;
    if (entry == kImageBaseField + 1 && ImageBase64 != LoadedImageBase64) return true;
    return HeaderFields[entry] != LoadedFields[entry];
}

bool PendingValues::RowChanged(std::size_t row, const TFileStruct& loaded) const {
    if (row >= Sections.size()) return false;
    const PendingSectionRow& section = Sections[row];
    if (!section.LoadedIndex || section.AppendRawData || *section.LoadedIndex >= loaded.Sections.size()) return true;
    return !SameAsLoaded(section.Row, loaded.Sections[*section.LoadedIndex]);
}

std::vector<SectionRow> PendingValues::SectionRows() const {
    std::vector<SectionRow> rows;
    rows.reserve(Sections.size());
    for (const PendingSectionRow& section : Sections) rows.push_back(section.Row);
    return rows;
}

std::optional<std::size_t> PendingValues::AppendedRowIndex() const {
    for (std::size_t index = 0; index < Sections.size(); ++index) {
        if (Sections[index].AppendRawData) return index;
    }
    return std::nullopt;
}

namespace {

// PendingValues::LoadedSectionOf, told whether a save appends some row's raw data.
std::optional<std::size_t> LoadedSectionOfRow(const PendingValues& values, std::size_t row, const TFileStruct& loaded,
                                              bool appending) {
    if (row >= values.Sections.size()) return std::nullopt;
    const PendingSectionRow& section = values.Sections[row];
    if (!section.LoadedIndex || section.AppendRawData || *section.LoadedIndex >= loaded.Sections.size())
        return std::nullopt;
    const TSectionEntry& entry = loaded.Sections[*section.LoadedIndex];
    if (section.Row.ROffset != static_cast<std::uint32_t>(entry.ROffset) ||
        section.Row.RSize != static_cast<std::uint32_t>(entry.RSize))
        return std::nullopt;
    const std::uint64_t start =
        SectionDataOffset(section.Row.ROffset, static_cast<std::uint32_t>(loaded.FileAlignment));
    if (SectionDataOffset(section.Row.ROffset, values.HeaderFields[kFileAlignmentField + 1]) != start)
        return std::nullopt;
    // Cut at the end of the file when loaded, it would take in the bytes
    // a save appends.
    if (appending && start + section.Row.RSize > static_cast<std::uint32_t>(loaded.FileSize)) return std::nullopt;
    return section.LoadedIndex;
}

}  // namespace

std::optional<std::size_t> PendingValues::LoadedSectionOf(std::size_t row, const TFileStruct& loaded) const {
    return LoadedSectionOfRow(*this, row, loaded, AppendedRowIndex().has_value());
}

std::vector<std::optional<std::size_t>> PendingValues::LoadedSections(const TFileStruct& loaded) const {
    const bool appending = AppendedRowIndex().has_value();
    std::vector<std::optional<std::size_t>> sections;
    sections.reserve(Sections.size());
    for (std::size_t row = 0; row < Sections.size(); ++row)
        sections.push_back(LoadedSectionOfRow(*this, row, loaded, appending));
    return sections;
}

std::uint64_t PendingValues::FieldValue(const HeaderField& field, const TFileStruct& loaded) const {
    if (field.Box == 0) return Others[field];
    if (field.Box == kImageBaseField + 1 && loaded.IsPe32Plus()) return ImageBase64;
    return HeaderFields[static_cast<std::size_t>(field.Box)];
}

bool PendingValues::FieldChanged(const HeaderField& field, const TFileStruct& loaded) const {
    if (field.Box == 0) return Others[field] != loaded.FieldValues[IndexOfField(field)];
    return ValueChanged(static_cast<std::size_t>(field.Box));
}

HeaderEdits PendingValues::EditsToSave(const TFileStruct& loaded) const {
    HeaderEdits edits = HeaderEditsFromSummary(loaded);
    for (const HeaderField& field : kHeaderFields) {
        if (field.Box == 0) edits[field] = Others[field];
    }
    edits.Directories = Others.Directories;
    edits.Bytes = Others.Bytes;
    HeaderValues values{};
    for (std::size_t field = 0; field < values.size(); ++field) values[field] = HeaderFields[field + 1];
    if (loaded.IsPe32Plus()) values[kImageBaseField] = ImageBase64;
    ApplyHeaderValues(edits, loaded, values);
    return edits;
}

bool PendingValues::AnyPending(const TFileStruct& loaded) const {
    for (std::size_t entry = 1; entry <= kHeaderValueEntries; ++entry) {
        if (ValueChanged(entry)) return true;
    }
    for (const HeaderField& field : kHeaderFields) {
        if (field.Box == 0 && FieldChanged(field, loaded)) return true;
    }
    if (Others.Directories != loaded.DataDirectories) return true;
    if (!Others.Bytes.empty()) return true;
    if (Sections.size() != loaded.Sections.size() || AppendedRowIndex()) return true;
    for (std::size_t index = 0; index < Sections.size(); ++index) {
        if (!SameAsLoaded(Sections[index].Row, loaded.Sections[index])) return true;
    }
    return false;
}

void PendingValues::SetByte(std::int64_t offset, std::uint8_t loaded, std::uint8_t value) {
    if (offset < 0) return;
    const auto known = Others.Bytes.find(offset);
    // The first edit of a byte says what it was; typing it again keeps that.
    const std::uint8_t before = known != Others.Bytes.end() ? known->second.Loaded : loaded;
    if (value == before) {
        if (known != Others.Bytes.end()) Others.Bytes.erase(known);
        return;
    }
    Others.Bytes[offset] = ByteEdit{before, value};
}

bool PendingValues::SameEdits(const PendingValues& other) const {
    PendingValues mine = *this;
    mine.KeepWorkingEntriesOf(other);
    return mine == other;
}

void PendingValues::KeepWorkingEntriesOf(const PendingValues& other) {
    std::copy(other.HeaderFields.begin() + kFirstWorkingFieldEntry, other.HeaderFields.end(),
              HeaderFields.begin() + kFirstWorkingFieldEntry);
}

std::size_t PendingValues::Footprint() const {
    std::size_t bytes = sizeof(*this) + Sections.capacity() * sizeof(PendingSectionRow);
    // A name longer than fits in the string itself has a buffer of its own.
    for (const PendingSectionRow& section : Sections) bytes += section.Row.Name.capacity();
    // A node of the typed bytes' map: its entry and about four pointers.
    bytes += Others.Bytes.size() * (sizeof(ByteEdits::value_type) + 4 * sizeof(void*));
    return bytes;
}
