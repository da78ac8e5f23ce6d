#include "HexBytes.h"

#include <QPalette>

std::optional<std::uint8_t> HexBytes::Shown(std::int64_t offset) const {
    if (pending_ != nullptr) {
        if (const std::optional<std::uint8_t> typed = pending_->PendingByte(offset)) return typed;
    }
    return pages_.At(offset);
}

void HexBytes::SetFile(BinaryFile* file, std::int64_t size, ByteKindMap kinds) {
    pages_.Reset(file, size);
    kinds_ = std::move(kinds);
}

bool HexBytes::Pending(std::int64_t offset) const {
    return pending_ != nullptr && pending_->PendingByte(offset).has_value();
}

bool HexBytes::Set(std::int64_t offset, std::uint8_t value) {
    if (!Settable()) return false;
    const std::optional<std::uint8_t> loaded = pages_.At(offset);
    if (!loaded) return false;
    pending_->SetByte(offset, *loaded, value);
    return true;
}

namespace {

// How much of a kind's hue is laid over the background: enough to tell the
// kinds apart, little enough to read every digit.
constexpr double kTintStrength = 0.16;

QColor HueOf(ByteKind kind) {
    switch (kind) {
        case ByteKind::Headers:
            return {0x30, 0x70, 0xE0};  // blue
        case ByteKind::SectionData:
            return {0x20, 0xA0, 0x90};  // teal
        case ByteKind::Directory:
            return {0xE0, 0x90, 0x10};  // amber
        case ByteKind::Overlay:
            return {0xA0, 0x40, 0xC0};  // purple
        case ByteKind::Gap:
            break;
    }
    return {0x80, 0x80, 0x80};  // grey
}

}  // namespace

QColor ByteTint(const QPalette& palette, ByteKind kind) {
    const QColor base = palette.color(QPalette::Base);
    const QColor hue = HueOf(kind);
    const auto channel = [](int from, int to) { return static_cast<int>(from + (to - from) * kTintStrength + 0.5); };
    return {channel(base.red(), hue.red()), channel(base.green(), hue.green()), channel(base.blue(), hue.blue())};
}

char16_t ByteGlyph(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F ? char16_t{byte} : u'.'; }
