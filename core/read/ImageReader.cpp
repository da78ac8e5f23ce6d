/*
 * Serves the bytes of one loaded PE image to the directory readers, by RVA or by file offset. RVA
 * reads pass through the address map piece by piece in ReadRvaSome, offset reads through Read, and
 * the typed and string helpers are built on these two. Both charge Budget before they touch the
 * source; once it refuses, spent_ makes later reads fail, and callers ask Spent() to tell that
 * from data that simply ended. Loader rules met on the way collect in one warning list, worded
 * with the context_ set last.
 */
#include "read/ImageReader.h"

#include <algorithm>
#include <array>

#include "io/BinaryFile.h"
#include "io/ByteAccess.h"
#include "io/TextUtils.h"
#include "pe/HeaderFieldTable.h"

namespace {

// Packs code into one to four bytes, with six bits of it in each byte after the first: 0x20AC
// takes the three-byte branch and gives E2 82 AC. Surrogates and values past 0x10FFFF are not
// caught here; Utf16ToUtf8 keeps both out.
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

// Duplicates are looked for before the cap is checked, so a sentence already kept does not count
// as dropped. A dropped sentence is not remembered and counts again at each repeat.
void LoadWarnings::Add(std::string sentence) {
    if (std::find(items_.begin(), items_.end(), sentence) != items_.end()) return;
    if (items_.size() >= kMaxWarnings) {
        ++dropped_;
        return;
    }
    items_.push_back(std::move(sentence));
}

std::vector<std::string> LoadWarnings::Lines() const {
    std::vector<std::string> lines = items_;
    if (dropped_ > 0) lines.push_back(std::to_string(dropped_) + " more places like these are not listed.");
    return lines;
}

// Goes through Add, so the merged list keeps the cap and stays free of repeats. With 60 items here
// and 10 new ones in other, which itself dropped 3, four are added and dropped_ grows by 6 + 3 =
// 9.
void LoadWarnings::Append(const LoadWarnings& other) {
    for (const std::string& item : other.items_) Add(item);
    dropped_ += other.dropped_;
}

namespace {

std::string Hex(std::uint64_t value) { return "0x" + HexText64(value, 1); }

// index counts from 0 and must lie within summary.Sections; the label counts from 1.
std::string SectionLabel(const TFileStruct& summary, std::size_t index) {
    return "section " + std::to_string(index + 1) + " (" + summary.Sections[index].Name + ")";
}

}  // namespace

// Keeps references to source and summary, so both must outlive the reader. BytesRead() is stored
// as a baseline: what the source read before this point is not charged to the reader's file-byte
// cap.
ImageReader::ImageReader(BinaryFile& source, const TFileStruct& summary, std::uint64_t byteBudget)
    : source_(source),
      summary_(summary),
      map_(summary),
      byteBudget_(byteBudget),
      readAtStart_(source.BytesRead()),
      fileSize_(std::max<std::int64_t>(source.Size(), 0)),
      pe32Plus_(summary.IsPe32Plus()) {
    constexpr const HeaderField& kImageBase = HeaderFieldByKey("imageBase");
    const std::int64_t imageBaseAt =
        std::int64_t{summary.PeOffset} + (pe32Plus_ ? kImageBase.Pe32Plus : kImageBase.Pe32).Offset;
    // The field is 8 bytes wide in PE32+ and 4 in PE32. An image base that cannot be read becomes
    // 0 and does not fail the construction.
    if (pe32Plus_) {
        imageBase_ = U64(imageBaseAt).value_or(0);
    } else {
        imageBase_ = U32(imageBaseAt).value_or(0);
    }
    // The image base is the load's own business, not a directory's.
    requested_ = 0;
    // A byteBudget smaller than the image base field refuses the read above and sets spent_.
    // Without this reset, even later reads that fit the budget would fail.
    spent_ = false;
    // The layout's own rules, said once per load.
    for (const MappedSection& s : map_.Sections()) {
        // s.Index leads back to the section's own header entry, whose unrounded value the
        // sentences below set against the mapped one.
        const TSectionEntry& entry = summary.Sections[s.Index];
        if (s.RawOffsetRounded) {
            warnings_.Add("The raw data of " + SectionLabel(summary, s.Index) + " is read from " + Hex(s.RStart) +
                          ", not " + Hex(static_cast<std::uint32_t>(entry.ROffset)) +
                          ": the loader rounds raw offsets down to a multiple of 0x200.");
        }
        if (s.VirtualAddressRounded) {
            warnings_.Add(SectionLabel(summary, s.Index) + " is mapped at " + Hex(s.VStart) + ", not " +
                          Hex(static_cast<std::uint32_t>(entry.VOffset)) +
                          ": the loader rounds section addresses down to the section alignment.");
        }
    }
    if (map_.OutOfOrder()) {
        warnings_.Add(
            "The section table is not in address order; addresses are looked up by address, as the "
            "loader does.");
    }
    if (map_.Overlaps()) {
        warnings_.Add("Sections share raw data with each other or with the headers.");
    }
}

std::optional<TDataDirectory> ImageReader::Directory(std::size_t index) {
    if (index >= PeLayout::kDataDirectoryCount) return std::nullopt;
    // Counted from the start of the optional header, so that it compares directly with
    // SizeOfOptionalHeader. In PE32 the directories start 96 bytes in, so entry 1 ends at 96 + 2 *
    // 8 = 112.
    const std::int64_t entryEnd = (pe32Plus_ ? PeLayout::kDataDirectoriesPe32Plus : PeLayout::kDataDirectoriesPe32) -
                                  PeLayout::kOptionalHeader +
                                  static_cast<std::int64_t>(index + 1) * PeLayout::kDataDirectoryEntrySize;
    const std::int64_t entryAt =
        std::int64_t{summary_.PeOffset} + PeLayout::kOptionalHeader + entryEnd - PeLayout::kDataDirectoryEntrySize;
    if (index >= summary_.DataDirectoryCount) {
        // The summary reads such entries as zero; the bytes there belong to
        // whatever follows the optional header.
        if (const auto rva = U32(entryAt); rva && *rva != 0) {
            warnings_.Add("Data directory " + std::to_string(index) + " lies past NumberOfRvaAndSizes (" +
                          std::to_string(summary_.DataDirectoryCount) +
                          "): the loader ignores it, and so does this reading.");
        }
        return std::nullopt;
    }
    const TDataDirectory entry = summary_.DataDirectories[index];
    if (entry.Rva == 0) return std::nullopt;
    // This case only leaves a warning; the entry is still returned, because NumberOfRvaAndSizes
    // decides which entries count.
    if (entryEnd > summary_.SizeOfOptionalHeader) {
        warnings_.Add("Data directory " + std::to_string(index) + " lies past the end of the optional header (" +
                      "Size Of Optional Header " + Hex(static_cast<std::uint32_t>(summary_.SizeOfOptionalHeader)) +
                      "); read as the loader reads it, by NumberOfRvaAndSizes.");
    }
    return entry;
}

// An ordinary place, outside the headers and backed by file bytes, leaves no warning. The sentence
// carries the RVA, so different places under one context give separate warnings.
void ImageReader::NoteRule(const AddressPlace& place) {
    if (place.InHeaders) {
        warnings_.Add("The data of " + context_ + " lies in the headers (RVA " + Hex(place.Rva) +
                      "); it is read at the same file offset, as the loader maps the headers.");
    } else if (!place.HasFileBytes) {
        warnings_.Add("The data of " + context_ + " reaches past the raw data of " +
                      SectionLabel(summary_, place.Section) + " (RVA " + Hex(place.Rva) +
                      "); those bytes read as zeros, as the loader fills them.");
    }
}

bool ImageReader::Budget(std::size_t bytes) {
    // Two caps apply: bytes requested, and bytes the source has read since the start, where the
    // new request is counted in full as if no cache answered it. A refusal is final: with a budget
    // of 100 and 90 requested, a read of 20 is refused, and a later read of 5 fails too.
    if (spent_ || requested_ + bytes > byteBudget_ ||
        source_.BytesRead() - readAtStart_ + bytes > kMaxReaderFileBytes) {
        spent_ = true;
        return false;
    }
    requested_ += bytes;
    return true;
}

std::size_t ImageReader::ReadRvaSome(std::uint32_t rva, std::span<std::uint8_t> out) {
    // The whole of out is charged up front, even if the read then stops short.
    if (!Budget(out.size())) return 0;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = std::uint64_t{rva} + done;
        // The sum is kept in 64 bits so that a read near the top of the address space stops here
        // instead of wrapping round to RVA 0.
        if (at > 0xFFFFFFFFu) break;
        const auto place = map_.FromRva(static_cast<std::uint32_t>(at));
        if (!place) break;
        NoteRule(*place);
        // One piece ends where the mapping rule changes. A 16-byte read that starts 8 bytes before
        // the end of a section's raw data takes 8 bytes from the file, then 8 zeros in the next
        // round. RunLength has to be at least 1 for the loop to advance.
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(place->RunLength, out.size() - done));
        const std::span<std::uint8_t> part = out.subspan(done, piece);
        if (!place->HasFileBytes) {
            std::fill(part.begin(), part.end(), std::uint8_t{0});
            done += piece;
            continue;
        }
        // Raw data that the section table places past the end of the file stops the read; only
        // addresses without file bytes are filled with zeros.
        if (place->Offset >= static_cast<std::uint64_t>(fileSize_)) break;
        const auto inFile = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece, static_cast<std::uint64_t>(fileSize_) - place->Offset));
        const std::size_t got = source_.ReadAt(static_cast<std::int64_t>(place->Offset), part.first(inFile));
        done += got;
        if (got < piece) break;
    }
    return done;
}

std::optional<std::uint16_t> ImageReader::U16At(std::uint32_t rva) {
    std::array<std::uint8_t, 2> b{};
    if (!ReadRva(rva, b)) return std::nullopt;
    return LittleEndian16(b.data());
}

std::optional<std::uint32_t> ImageReader::U32At(std::uint32_t rva) {
    std::array<std::uint8_t, 4> b{};
    if (!ReadRva(rva, b)) return std::nullopt;
    return LittleEndian32(b.data());
}

std::optional<std::uint64_t> ImageReader::U64At(std::uint32_t rva) {
    std::array<std::uint8_t, 8> b{};
    if (!ReadRva(rva, b)) return std::nullopt;
    return LittleEndian64(b.data());
}

std::optional<std::uint64_t> ImageReader::PointerAt(std::uint32_t rva) {
    if (pe32Plus_) return U64At(rva);
    return U32At(rva);
}

std::string ImageReader::StringAt(std::uint32_t rva, std::size_t maxLength, ReadNote& note, std::string_view what) {
    std::string text;
    std::array<std::uint8_t, 128> chunk{};
    // One byte past maxLength tells a string the cap cuts from one that just fits.
    while (text.size() <= maxLength) {
        const std::uint64_t at = std::uint64_t{rva} + text.size();
        // With maxLength 4 this asks for 5 bytes: "abcd" and its zero return uncut above, while
        // "abcde" leaves the loop with 5 bytes and is cut back to 4 below.
        const std::size_t want = std::min(chunk.size(), maxLength + 1 - text.size());
        const std::size_t got =
            at > 0xFFFFFFFFu ? 0 : ReadRvaSome(static_cast<std::uint32_t>(at), std::span(chunk.data(), want));
        for (std::size_t i = 0; i < got; ++i) {
            if (chunk[i] == 0) {
                text.append(reinterpret_cast<const char*>(chunk.data()), i);
                return text;
            }
        }
        text.append(reinterpret_cast<const char*>(chunk.data()), got);
        // A short read without a zero means the image, the file or the budget ended first. The
        // bytes gathered so far are returned, at most maxLength of them.
        if (got < want) {
            note.Stop(std::string(what) + " runs past the end of the " + (spent_ ? "reading budget" : "file") +
                      " and is shown cut.");
            return text;
        }
    }
    text.resize(maxLength);
    note.Stop(std::string(what) + " is longer than " + std::to_string(maxLength) + " bytes and is shown cut.");
    return text;
}

bool ImageReader::Read(std::int64_t offset, std::span<std::uint8_t> out) {
    // The length is compared with fileSize_ - offset, not added to offset, so a huge offset cannot
    // overflow. A request outside the file is turned down before Budget and costs nothing.
    if (spent_ || offset < 0 || offset > fileSize_ || static_cast<std::int64_t>(out.size()) > fileSize_ - offset) {
        return false;
    }
    if (!Budget(out.size())) return false;
    return source_.ReadAt(offset, out) == out.size();
}

std::optional<std::uint16_t> ImageReader::U16(std::int64_t offset) {
    std::array<std::uint8_t, 2> b{};
    if (!Read(offset, b)) return std::nullopt;
    return LittleEndian16(b.data());
}

std::optional<std::uint32_t> ImageReader::U32(std::int64_t offset) {
    std::array<std::uint8_t, 4> b{};
    if (!Read(offset, b)) return std::nullopt;
    return LittleEndian32(b.data());
}

// Reads two 4-byte halves, the low one first as little-endian order has it, and gives no value
// unless both succeed.
std::optional<std::uint64_t> ImageReader::U64(std::int64_t offset) {
    const auto low = U32(offset);
    const auto high = U32(offset + 4);
    if (!low || !high) return std::nullopt;
    return std::uint64_t{*high} << 32 | *low;
}

std::optional<std::uint64_t> ImageReader::Pointer(std::int64_t offset) {
    if (pe32Plus_) return U64(offset);
    return U32(offset);
}

// Works in chunks of up to 64 bytes, clipped to the end of the file because Read is all or
// nothing. A negative offset, or one at or past the end, gives an empty name; a failed read
// returns what was gathered before it.
std::string ImageReader::Name(std::int64_t offset, std::size_t maxLength, bool* cut) {
    if (cut) *cut = false;
    std::string name;
    std::array<std::uint8_t, 64> chunk{};
    while (name.size() < maxLength && offset >= 0 && offset < fileSize_) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>({static_cast<std::int64_t>(chunk.size()), fileSize_ - offset,
                                    static_cast<std::int64_t>(maxLength - name.size())}));
        if (!Read(offset, std::span(chunk.data(), want))) return name;
        for (std::size_t i = 0; i < want; ++i) {
            if (chunk[i] == 0) return name;
            name += static_cast<char>(chunk[i]);
        }
        offset += static_cast<std::int64_t>(want);
    }
    // The byte after maxLength is not looked at, so a name of exactly maxLength bytes also reports
    // cut, unlike in StringAt. A name ended by the file leaves *cut false.
    if (cut && name.size() >= maxLength) *cut = true;
    return name;
}

std::string Utf16ToUtf8(std::span<const std::uint16_t> text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        // A high surrogate counts only with a low one right behind it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the extra ++i skips the second half.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::size_t ShownLength(std::string_view text) {
    std::size_t length = text.size();
    // The length already counts each byte once, so only the excess is added: the bytes 'a', 0x01
    // and 0xE9 give 3 + 5 + 1 = 9.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            length += 5;
        } else if (byte >= 0x80) {
            length += 1;
        }
    }
    return length;
}
