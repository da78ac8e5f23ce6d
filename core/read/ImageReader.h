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

#include "pe/PeSummary.h"
#include "read/AddressMap.h"

class BinaryFile;

// The places where a load followed a loader rule that a plain reading of the
// fields would not (a raw offset rounded down, an RVA in the headers, a
// virtual tail read as zeros...): one sentence each, in the order met, each
// said once. A hostile file can trip a rule at every address, so the list
// keeps kMaxWarnings and counts the rest.
class LoadWarnings {
public:
    static constexpr std::size_t kMaxWarnings = 64;
    void Add(std::string sentence);
    const std::vector<std::string>& Items() const { return items_; }
    std::size_t Dropped() const { return dropped_; }
    bool Empty() const { return items_.empty(); }
    // The items, and a last line counting the dropped ones.
    std::vector<std::string> Lines() const;
    void Append(const LoadWarnings& other);

private:
    std::vector<std::string> items_;
    std::size_t dropped_ = 0;
};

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

// Bytes the directory readers of one load may request from its source
// together; real directories need a small part of it, a hostile one that
// makes a walk read the same bytes over and over stops here.
inline constexpr std::uint64_t kMaxReaderBytes = 256u << 20;
// Bytes the reader may make its source read from the file (what the read
// cache does not answer): a file larger than the cache whose data is
// scattered so that pages are read again and again stops here.
inline constexpr std::uint64_t kMaxReaderFileBytes = 256u << 20;
inline constexpr std::size_t kMaxReaderNameLength = 4096;

// One per load: the address map built once, one budget of bytes for every
// directory reader, and the warnings they all leave.
class ImageReader {
public:
    // byteBudget: the bytes all reads of this load may request (tests give
    // a small one to reach it with a small image).
    ImageReader(BinaryFile& source, const TFileStruct& summary, std::uint64_t byteBudget = kMaxReaderBytes);

    const AddressMap& Map() const { return map_; }
    LoadWarnings& Warnings() { return warnings_; }
    const LoadWarnings& Warnings() const { return warnings_; }

    // A data-directory entry as the loader sees it: nullopt (and a warning
    // when it is not zero) for an entry at or past NumberOfRvaAndSizes or
    // past the end of the optional header, and for an entry of RVA 0.
    std::optional<TDataDirectory> Directory(std::size_t index);

    // What a reader is reading, for the warnings: "the import directory".
    void SetContext(std::string what) { context_ = std::move(what); }

    // Reads by RVA as the loader maps the image: bytes in the headers from
    // the same offset, bytes past a section's raw data as zeros. Returns how
    // many bytes it read before an address the image does not hold, the end
    // of the file or the spent budget stopped it.
    std::size_t ReadRvaSome(std::uint32_t rva, std::span<std::uint8_t> out);
    // All of out, or false.
    bool ReadRva(std::uint32_t rva, std::span<std::uint8_t> out) { return ReadRvaSome(rva, out) == out.size(); }
    std::optional<std::uint16_t> U16At(std::uint32_t rva);
    std::optional<std::uint32_t> U32At(std::uint32_t rva);
    std::optional<std::uint64_t> U64At(std::uint32_t rva);
    std::optional<std::uint64_t> PointerAt(std::uint32_t rva);
    // The zero-terminated bytes at rva, at most maxLength of them. A string
    // that maxLength cuts leaves why in note (naming what); one that the
    // image or the file ends first too.
    std::string StringAt(std::uint32_t rva, std::size_t maxLength, ReadNote& note, std::string_view what);
    // The RVA is held by the image (with or without file bytes).
    bool Holds(std::uint32_t rva) const { return map_.FromRva(rva).has_value(); }

    bool Pe32Plus() const { return pe32Plus_; }
    // The image base at the magic's layout (8 bytes for PE32+).
    std::uint64_t ImageBase() const { return imageBase_; }
    std::int64_t FileSize() const { return fileSize_; }
    // Pointer-sized values: 8 bytes for PE32+, 4 otherwise.
    std::size_t PointerSize() const { return pe32Plus_ ? 8 : 4; }

    // By file offset, for what the format addresses so (a debug entry's
    // record): reads exactly out.size() bytes at offset; false when the file
    // ends first or the budget is spent.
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
    void NoteRule(const AddressPlace& place);
    bool Budget(std::size_t bytes);

    BinaryFile& source_;
    const TFileStruct& summary_;
    AddressMap map_;
    LoadWarnings warnings_;
    std::string context_ = "a directory";
    std::uint64_t requested_ = 0;
    std::uint64_t byteBudget_ = kMaxReaderBytes;
    std::uint64_t readAtStart_ = 0;
    std::uint64_t imageBase_ = 0;
    std::int64_t fileSize_ = 0;
    bool pe32Plus_ = false;
    bool spent_ = false;
};

// The text of a little-endian UTF-16 string as UTF-8 (unpaired surrogates
// become U+FFFD).
std::string Utf16ToUtf8(std::span<const std::uint16_t> text);

// The bytes text takes at most once a front end shows it: a control byte
// becomes six in JSON ("\u0001"), a byte from 0x80 up two (as a Latin-1
// character in UTF-8). The readers count what they keep this way, so that
// their caps bound what is printed as well as what is held.
std::size_t ShownLength(std::string_view text);
