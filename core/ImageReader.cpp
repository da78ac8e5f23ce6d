/*
 * Turns RVAs into file offsets and reads bounded little-endian values and names from the image.
 * The constructor builds a list of section spans sorted by start, which OffsetOf searches without
 * touching the file. The value and name readers all end in Read, which checks the range and the
 * byte budget. Once a read would pass the budget, spent_ stays set and every later read fails.
 */
#include "ImageReader.h"

#include <algorithm>
#include <array>

#include "BinaryFile.h"

namespace {

// Expects a code point without surrogates, which Utf16ToUtf8 has already replaced. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

ImageReader::ImageReader(BinaryFile& source, const TFileStruct& summary)
    : source_(source),
      fileSize_(std::max<std::int64_t>(source.Size(), 0)),
      readAtStart_(source.BytesRead()),
      pe32Plus_(summary.IsPe32Plus()) {
    // A negative section count becomes 0 here; cast directly to size_t it would turn into a huge
    // one.
    const std::size_t count =
        std::min<std::size_t>(summary.Sections.size(), static_cast<std::size_t>(std::max(summary.NumberOfSections, 0)));
    sections_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TSectionEntry& entry = summary.Sections[i];
        const auto vStart = static_cast<std::uint32_t>(entry.VOffset);
        const auto span = std::max(static_cast<std::uint32_t>(entry.VSize), static_cast<std::uint32_t>(entry.RSize));
        // The end is kept in 64 bits so that it cannot wrap: a start of 0xFFFFF000 with a span of
        // 0x2000 ends at 0x100001000.
        sections_.push_back({vStart, std::uint64_t{vStart} + span, static_cast<std::uint32_t>(entry.ROffset)});
    }
    // The first section in table order wins where two overlap.
    std::stable_sort(sections_.begin(), sections_.end(),
                     [](const MappedSection& a, const MappedSection& b) { return a.VStart < b.VStart; });
    headerSize_ = static_cast<std::uint32_t>(summary.SizeOfHeaders);
    // The header range stops where the first section starts.
    if (!sections_.empty()) headerSize_ = std::min(headerSize_, sections_.front().VStart);
    // ImageBase follows the 4-byte signature and the 20-byte file header, at 0x18 in the PE32+
    // optional header and at 0x1C in the PE32 one.
    const std::int64_t imageBaseAt = std::int64_t{summary.PeOffset} + (pe32Plus_ ? 0x30 : 0x34);
    if (pe32Plus_) {
        imageBase_ = U64(imageBaseAt).value_or(0);
    } else {
        imageBase_ = U32(imageBaseAt).value_or(0);
    }
}

std::optional<std::int64_t> ImageReader::OffsetOf(std::uint32_t rva) const {
    std::optional<std::int64_t> offset;
    // The last section starting at or before rva, then earlier ones that may
    // still reach over it.
    auto it = std::upper_bound(sections_.begin(), sections_.end(), rva,
                               [](std::uint32_t value, const MappedSection& s) { return value < s.VStart; });
    // Looking at no more than 16 sections bounds the cost of a lookup, however many the table
    // holds.
    for (int looked = 0; it != sections_.begin() && looked < 16; ++looked) {
        --it;
        if (rva < it->VEnd) {
            // With VStart 0x1000 and RStart 0x400, RVA 0x1234 lies at offset 0x634.
            offset = std::int64_t{it->RStart} + (rva - it->VStart);
            break;
        }
    }
    // Header bytes are mapped at their file offsets, so the RVA is the offset.
    if (!offset && rva < headerSize_) offset = rva;
    if (!offset || *offset >= fileSize_) return std::nullopt;
    return offset;
}

bool ImageReader::Read(std::int64_t offset, std::span<std::uint8_t> out) {
    // Comparing the size with what is left after offset avoids a sum that could overflow. A range
    // outside the file fails without setting spent_.
    if (spent_ || offset < 0 || offset > fileSize_ || static_cast<std::int64_t>(out.size()) > fileSize_ - offset) {
        return false;
    }
    if (source_.BytesRead() - readAtStart_ + out.size() > kMaxReaderBytes) {
        spent_ = true;
        return false;
    }
    return source_.ReadAt(offset, out) == out.size();
}

std::optional<std::uint16_t> ImageReader::U16(std::int64_t offset) {
    std::array<std::uint8_t, 2> b{};
    if (!Read(offset, b)) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::optional<std::uint32_t> ImageReader::U32(std::int64_t offset) {
    std::array<std::uint8_t, 4> b{};
    if (!Read(offset, b)) return std::nullopt;
    // The bytes are widened first because b[3] << 24 as an int could reach the sign bit.
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::optional<std::uint64_t> ImageReader::U64(std::int64_t offset) {
    const auto low = U32(offset);
    const auto high = U32(offset + 4);
    if (!low || !high) return std::nullopt;
    // A low half of 0x40000000 and a high half of 1 give 0x140000000.
    return std::uint64_t{*high} << 32 | *low;
}

std::optional<std::uint64_t> ImageReader::Pointer(std::int64_t offset) {
    if (pe32Plus_) return U64(offset);
    return U32(offset);
}

std::string ImageReader::Name(std::int64_t offset, std::size_t maxLength, bool* cut) {
    if (cut) *cut = false;
    std::string name;
    std::array<std::uint8_t, 64> chunk{};
    while (name.size() < maxLength && offset >= 0 && offset < fileSize_) {
        // Read fails as a whole when a request passes the end of the file, so each chunk is
        // trimmed to what is left of the file and of maxLength.
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>({static_cast<std::int64_t>(chunk.size()), fileSize_ - offset,
                                    static_cast<std::int64_t>(maxLength - name.size())}));
        // A failed read returns the part gathered so far, with *cut still false.
        if (!Read(offset, std::span(chunk.data(), want))) return name;
        for (std::size_t i = 0; i < want; ++i) {
            if (chunk[i] == 0) return name;
            name += static_cast<char>(chunk[i]);
        }
        offset += static_cast<std::int64_t>(want);
    }
    // The byte after maxLength is not looked at, so a name of exactly that length counts as cut.
    if (cut && name.size() >= maxLength) *cut = true;
    return name;
}

std::string Utf16ToUtf8(std::span<const std::uint16_t> text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i then
            // skips its second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}
