#include "io/ByteAccess.h"

#include <algorithm>
#include <array>
#include <cstring>

int WidthBytes(std::uint8_t widthCode) {
    switch (widthCode) {
        case kWidthByte:
            return 1;
        case kWidthWord:
            return 2;
        case kWidthDword:
            return 4;
        default:
            return 0;
    }
}

std::int32_t ReadFileValue(BinaryFile& file, std::int64_t offset, std::uint8_t widthCode) {
    const int count = WidthBytes(widthCode);
    if (count == 0 || offset < 0) return 0;
    // One transfer for the whole value; the bytes that lie outside the file
    // are then filled as a byte-by-byte read would leave them: before the
    // first byte read they are 0, after it they repeat the last byte read.
    std::array<std::uint8_t, 4> raw{};
    std::array<bool, 4> present{};
    const std::int64_t firstInside = std::max<std::int64_t>(offset, 0);
    const std::int64_t skipped = firstInside - offset;
    if (skipped < count) {
        const std::size_t got = file.ReadAt(
            firstInside,
            std::span(raw).subspan(static_cast<std::size_t>(skipped), static_cast<std::size_t>(count - skipped)));
        for (std::size_t k = 0; k < got; ++k) present[static_cast<std::size_t>(skipped) + k] = true;
    }
    std::uint32_t value = 0;
    std::uint8_t last = 0;
    for (int k = 0; k < count; ++k) {
        if (present[static_cast<std::size_t>(k)]) last = raw[static_cast<std::size_t>(k)];
        value |= static_cast<std::uint32_t>(last) << (8 * k);
    }
    return static_cast<std::int32_t>(value);
}

bool WriteFileValue(BinaryFile& file, std::int32_t value, std::int64_t offset, std::uint8_t widthCode) {
    const int count = WidthBytes(widthCode);
    if (count == 0) return false;
    std::array<std::uint8_t, 4> raw{};
    const auto bits = static_cast<std::uint32_t>(value);
    for (int k = 0; k < count; ++k) raw[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bits >> (8 * k));
    // A value at a negative offset (an address that no section maps) is not
    // written at all.
    if (offset < 0) return false;
    return file.WriteAt(offset, std::span<const std::uint8_t>(raw).first(static_cast<std::size_t>(count)));
}

std::string ReadFileString(BinaryFile& file, std::int64_t offset, std::size_t maxLength, bool* cut) {
    if (cut) *cut = false;
    std::string text;
    if (offset < 0) return text;
    // Most names are short: the first read is small, later ones larger.
    std::array<std::uint8_t, 256> chunk;
    std::size_t chunkSize = 64;
    std::int64_t position = offset;
    while (text.size() < maxLength) {
        const std::size_t want = std::min<std::size_t>(chunkSize, maxLength - text.size());
        chunkSize = chunk.size();
        const std::size_t got = file.ReadAt(position, std::span(chunk).first(want));
        // Appended as characters: a range of bytes would go through a
        // temporary string, one more allocation for every name of a list.
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(chunk.data(), 0, got));
        const std::size_t length = zero ? static_cast<std::size_t>(zero - chunk.data()) : got;
        text.append(reinterpret_cast<const char*>(chunk.data()), length);
        if (zero || got < want) return text;  // zero byte or end of file
        position += static_cast<std::int64_t>(got);
    }
    // The limit was reached: a zero byte right there still ends the text whole.
    std::uint8_t next = 1;
    if (cut && file.ReadAt(position, std::span(&next, 1)) == 1 && next != 0) *cut = true;
    return text;
}

bool WriteFileString(BinaryFile& file, std::string_view text, std::int64_t offset) {
    if (text.empty()) return true;
    if (offset < 0) return false;
    return file.WriteAt(offset, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string ReverseByChunks(std::string_view text, int chunkSize) {
    if (chunkSize < 1) return {};
    const std::size_t size = static_cast<std::size_t>(chunkSize);
    const std::size_t chunks = text.size() / size;
    std::string result;
    result.reserve(chunks * size);
    for (std::size_t i = chunks; i > 0; --i) result.append(text.substr((i - 1) * size, size));
    return result;
}
