#pragma once
// Values and strings of a file at absolute byte offsets. Every read and write
// of target bytes goes through these functions.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "io/BinaryFile.h"

// Width codes: 1 = byte, 2 = word, 3 = double word; little-endian in files.
inline constexpr std::uint8_t kWidthByte = 1;
inline constexpr std::uint8_t kWidthWord = 2;
inline constexpr std::uint8_t kWidthDword = 3;

// The little-endian values of the bytes at bytes: the one decoder of
// values stored in a file.
inline std::uint16_t LittleEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}
inline std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
// Of the first width bytes (at most 8).
inline std::uint64_t LittleEndianValue(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t b = width; b-- > 0;) value = (value << 8) | bytes[b];
    return value;
}
inline std::uint64_t LittleEndian64(const std::uint8_t* bytes) { return LittleEndianValue(bytes, 8); }

// Bytes covered by a width code (1, 2 or 4); 0 for an unknown code.
int WidthBytes(std::uint8_t widthCode);
// The width code of a value of 1, 2 or 4 bytes; 0 for another width.
constexpr std::uint8_t WidthCodeOf(int bytes) {
    return bytes == 1 ? kWidthByte : bytes == 2 ? kWidthWord : bytes == 4 ? kWidthDword : 0;
}

// The little-endian value of 1, 2 or 4 bytes at offset. A value whose first
// byte lies at or past the end (or before the start) of the file is 0; a value
// that starts inside and runs past the end repeats, for each missing byte, the
// last byte that could be read. A dword with its top bit set comes back
// negative with its bit pattern unchanged. An unknown width code reads 0.
std::int32_t ReadFileValue(BinaryFile& file, std::int64_t offset, std::uint8_t widthCode);

// Writes value in 1, 2 or 4 bytes, least significant first, keeping only the
// low bytes that the width holds. Nothing is written at a negative offset.
// Returns false when any byte was not written (read-only file, full disk).
bool WriteFileValue(BinaryFile& file, std::int32_t value, std::int64_t offset, std::uint8_t widthCode);

inline constexpr std::size_t kNoStringLimit = std::numeric_limits<std::size_t>::max();

// The bytes from offset up to, not including, the first zero byte. Ends at the
// end of the file (returning what was read) and after maxLength bytes; an
// offset outside the file gives an empty text. *cut, when given, tells
// whether maxLength stopped the read.
std::string ReadFileString(BinaryFile& file, std::int64_t offset, std::size_t maxLength = kNoStringLimit,
                           bool* cut = nullptr);

// Writes the bytes of text at offset, with no terminating zero. An empty text
// writes nothing and succeeds. Returns false when any byte was not written.
bool WriteFileString(BinaryFile& file, std::string_view text, std::int64_t offset);

// The text cut into chunks of chunkSize characters, joined last chunk first;
// a shorter piece left at the end is dropped. A chunk size below 1 gives "".
std::string ReverseByChunks(std::string_view text, int chunkSize);
