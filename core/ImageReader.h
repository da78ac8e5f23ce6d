#pragma once
// Bounded reads of a loaded image for the directory readers: RVAs mapped
// through the section table, values and names read with a budget, and the
// note a walk leaves when it stops early.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PeSummary.h"

class BinaryFile;

// What every directory reader returns beside its values: whether a cap, the
// end of the file or a broken structure stopped it, and why.
struct ReadNote {
    bool Truncated = false;
    std::string Reason;  // one sentence, the first reason met; "" when complete
    void Stop(std::string_view why) {
        if (!Truncated) Reason = why;
        Truncated = true;
    }
};

// Bytes one directory reader may pull from its source; real directories need
// a small part of it, a hostile one that makes a walk read the same bytes
// over and over stops here.
inline constexpr std::uint64_t kMaxReaderBytes = 64u << 20;
inline constexpr std::size_t kMaxReaderNameLength = 4096;

class ImageReader {
public:
    ImageReader(BinaryFile& source, const TFileStruct& summary);

    bool Pe32Plus() const { return pe32Plus_; }
    // The image base at the magic's layout (8 bytes for PE32+).
    std::uint64_t ImageBase() const { return imageBase_; }
    std::int64_t FileSize() const { return fileSize_; }
    // Pointer-sized values: 8 bytes for PE32+, 4 otherwise.
    std::size_t PointerSize() const { return pe32Plus_ ? 8 : 4; }

    // The file offset of an RVA: in the section whose span [VOffset,
    // VOffset + max(VSize, RSize)) holds it, or in the headers. nullopt when
    // neither holds it or the offset lies at or past the end of the file.
    std::optional<std::int64_t> OffsetOf(std::uint32_t rva) const;

    // Reads exactly out.size() bytes at offset; false when the file ends
    // first or the budget is spent.
    bool Read(std::int64_t offset, std::span<std::uint8_t> out);
    std::optional<std::uint16_t> U16(std::int64_t offset);
    std::optional<std::uint32_t> U32(std::int64_t offset);
    std::optional<std::uint64_t> U64(std::int64_t offset);
    // A 4- or 8-byte pointer at offset, by the image's layout.
    std::optional<std::uint64_t> Pointer(std::int64_t offset);

    // The zero-terminated bytes at offset, at most maxLength of them; *cut
    // tells whether maxLength stopped the read.
    std::string Name(std::int64_t offset, std::size_t maxLength = kMaxReaderNameLength, bool* cut = nullptr);

    // The budget of bytes is spent: every further read fails.
    bool Spent() const { return spent_; }

private:
    struct MappedSection {
        std::uint32_t VStart;
        std::uint64_t VEnd;
        std::uint32_t RStart;
    };
    BinaryFile& source_;
    std::vector<MappedSection> sections_;  // by VStart
    std::uint32_t headerSize_ = 0;
    std::uint64_t imageBase_ = 0;
    std::int64_t fileSize_ = 0;
    std::uint64_t readAtStart_ = 0;
    bool pe32Plus_ = false;
    bool spent_ = false;
};

// The text of a little-endian UTF-16 string as UTF-8 (unpaired surrogates
// become U+FFFD).
std::string Utf16ToUtf8(std::span<const std::uint16_t> text);
