/*
 * Tells what each byte of the file belongs to, and translates between offsets and addresses for
 * display. The constructor of ByteKindMap builds two span lists, one from the layout's regions and
 * one from the data directories, and At searches them, directories first. The two functions at the
 * end combine an AddressMap with this: one describes an offset in words, the other turns typed hex
 * into an offset or a reason why there is none.
 */
#include "describe/ByteKinds.h"

#include <algorithm>

#include "io/TextUtils.h"
#include "read/AddressMap.h"

namespace {

constexpr std::size_t kSecurityDirectory = 4;

ByteKind KindOf(LayoutRegionKind kind) {
    switch (kind) {
        case LayoutRegionKind::Headers:
            return ByteKind::Headers;
        case LayoutRegionKind::Section:
            return ByteKind::SectionData;
        case LayoutRegionKind::Overlay:
            return ByteKind::Overlay;
        case LayoutRegionKind::Gap:
        case LayoutRegionKind::BeyondEnd:
            break;
    }
    return ByteKind::Gap;
}

}  // namespace

ByteKindMap::ByteKindMap(const TFileStruct& summary, const FileLayoutMap& layout) {
    for (const LayoutRegion& region : layout.File.Regions) {
        const ByteKind kind = KindOf(region.Kind);
        // Gaps are not stored, because At answers Gap for whatever no span covers.
        if (kind != ByteKind::Gap && region.Size > 0) regions_.push_back({region.Start, region.End(), kind});
    }
    // The bar lists them by start already; sorting again costs nothing and
    // keeps At right whatever the layout's order.
    std::sort(regions_.begin(), regions_.end(), [](const Span& a, const Span& b) { return a.Start < b.Start; });

    const std::uint64_t fileEnd = layout.File.Length;
    const AddressMap map(summary);
    // The declared count comes from the file and may exceed the table, so it is capped before it
    // serves as an index.
    const std::size_t count = std::min<std::size_t>(summary.DataDirectoryCount, PeLayout::kDataDirectoryCount);
    for (std::size_t i = 0; i < count; ++i) {
        const TDataDirectory& entry = summary.DataDirectories[i];
        if (entry.Rva == 0 || entry.Size == 0) continue;
        std::uint64_t start = entry.Rva;
        std::uint64_t length = entry.Size;
        // The certificate entry already holds a file offset; the others hold an RVA and must be
        // mapped first.
        if (i != kSecurityDirectory) {
            const std::optional<AddressPlace> place = map.FromRva(entry.Rva);
            if (!place || !place->HasFileBytes) continue;
            start = place->Offset;
            // Only the bytes that follow each other in the file count; the rest of the directory
            // may have none there.
            length = std::min<std::uint64_t>(length, place->RunLength);
        }
        if (start >= fileEnd) continue;
        // start lies below fileEnd here, so the subtraction cannot wrap. A directory at 0x300 of
        // size 0x500 in a file of 0x600 bytes ends at 0x600.
        directories_.push_back({start, start + std::min(length, fileEnd - start), ByteKind::Directory});
    }
}

ByteKind ByteKindMap::At(std::uint64_t offset) const {
    // Directories lie inside sections or headers, so they are tested first; otherwise the wider
    // region would hide them.
    for (const Span& span : directories_) {
        if (offset >= span.Start && offset < span.End) return span.Kind;
    }
    // The last region starting at or before offset, and a few before it:
    // headers and sections may overlap, so an earlier one may reach further.
    auto after = std::upper_bound(regions_.begin(), regions_.end(), offset,
                                  [](std::uint64_t at, const Span& span) { return at < span.Start; });
    constexpr int kLookBack = 8;
    for (int i = 0; i < kLookBack && after != regions_.begin(); ++i) {
        --after;
        // Start needs no test, since each region before after starts at or below offset.
        if (offset < after->End) return after->Kind;
    }
    return ByteKind::Gap;
}

const char* ByteKindName(ByteKind kind) {
    switch (kind) {
        case ByteKind::Headers:
            return "headers";
        case ByteKind::SectionData:
            return "section data";
        case ByteKind::Directory:
            return "directory data";
        case ByteKind::Overlay:
            return "overlay";
        case ByteKind::Gap:
            break;
    }
    return "gap";
}

std::string BytePlaceText(const TFileStruct& summary, const AddressMap& map, const ByteKindMap& kinds,
                          std::uint64_t offset) {
    const int digits = offset > 0xFFFFFFFFu ? 16 : 8;
    std::string text = "Offset " + HexText64(offset, digits);
    // An offset that has no RVA, such as one in the overlay, gets only its offset and kind.
    if (const std::optional<AddressPlace> place = map.FromOffset(offset)) {
        text += " \xC2\xB7 RVA " + HexText(place->Rva, 8);
        if (place->InHeaders) {
            text += " (headers)";
        } else if (place->Section < summary.Sections.size()) {
            text += " (" + Latin1ToUtf8(summary.Sections[place->Section].Name, ControlBytes::AsDots) + ")";
        }
    }
    return text + " \xC2\xB7 " + ByteKindName(kinds.At(offset));
}

TypedAddress FindTypedAddress(std::string_view typed, bool isRva, const AddressMap& map, std::uint64_t fileSize) {
    while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    // "0x" alone keeps its prefix and then fails to parse because of the x.
    if (typed.size() > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X')) typed.remove_prefix(2);
    // The limit of 8 digits for an RVA is what makes the cast to 32 bits below lossless.
    const std::optional<std::uint64_t> value = ParseHexValue64(typed, isRva ? 8 : 16);
    if (!value) return {std::nullopt, isRva ? "an RVA is up to 8 hex digits" : "an offset is up to 16 hex digits"};
    std::uint64_t offset = *value;
    if (isRva) {
        const std::optional<AddressPlace> place = map.FromRva(static_cast<std::uint32_t>(*value));
        if (!place) return {std::nullopt, "no section or header holds RVA " + HexText64(*value, 8)};
        if (!place->HasFileBytes)
            return {std::nullopt,
                    "RVA " + HexText64(*value, 8) + " has no bytes in the file (the loader fills it with zeros)"};
        offset = place->Offset;
    }
    // Checked for both kinds of input, since a section header can place data past the end of the
    // file.
    if (offset >= fileSize) return {std::nullopt, "offset " + HexText64(offset, 8) + " lies past the end of the file"};
    return {offset, {}};
}
