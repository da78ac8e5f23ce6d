#pragma once
// The bytes the hex view shows: the file's, read a page at a time
// (BytePages), with the bytes the user typed over laid on them, and what
// each byte is part of for its tint.

#include <QColor>
#include <cstdint>
#include <optional>

#include "describe/ByteKinds.h"
#include "io/BytePages.h"

class BinaryFile;
class QPalette;

// The bytes the user typed over, as the main window keeps them until "Save changes".
class PendingByteSource {
public:
    virtual ~PendingByteSource() = default;
    virtual std::optional<std::uint8_t> PendingByte(std::int64_t offset) const = 0;
    virtual bool BytesSettable() const = 0;
    // loaded: the byte the view showed from the file.
    virtual void SetByte(std::int64_t offset, std::uint8_t loaded, std::uint8_t value) = 0;
};

class HexBytes {
public:
    // Shows size bytes of file (which outlives this or is replaced), tinted by kinds.
    void SetFile(BinaryFile* file, std::int64_t size, ByteKindMap kinds);
    void Clear() { SetFile(nullptr, 0, {}); }
    void SetPending(PendingByteSource* pending) { pending_ = pending; }

    std::int64_t Size() const { return pages_.Size(); }
    // The byte as the file holds it (nullopt past the end or unreadable), and as shown.
    std::optional<std::uint8_t> Loaded(std::int64_t offset) const { return pages_.At(offset); }
    std::optional<std::uint8_t> Shown(std::int64_t offset) const;
    bool Pending(std::int64_t offset) const;
    bool Settable() const { return pending_ != nullptr && pending_->BytesSettable(); }
    // Sets the byte at offset as typed: false when it cannot be set there.
    bool Set(std::int64_t offset, std::uint8_t value);
    const ByteKindMap& Kinds() const { return kinds_; }

private:
    // Reading a page changes nothing anyone sees.
    mutable BytePages pages_;
    ByteKindMap kinds_;
    PendingByteSource* pending_ = nullptr;
};

// The background of a byte of kind on palette: the palette's base with a
// little of the kind's hue, so every kind reads on a light or a dark palette.
QColor ByteTint(const QPalette& palette, ByteKind kind);
// The text column's character for byte: itself when printable ASCII, else ".".
char16_t ByteGlyph(std::uint8_t byte);
