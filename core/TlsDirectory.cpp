/*
 * Reads the TLS directory and the list of callbacks it points to. The fixed fields come first,
 * since the list's address is one of them and must be turned from a virtual address into an RVA.
 * Problems are recorded through Stop, and what was read up to then is kept.
 */
#include "TlsDirectory.h"

#include <array>

#include "ByteAccess.h"

namespace {

std::uint64_t PointerIn(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = LittleEndian32(&bytes[at]);
    if (width == 8) value |= std::uint64_t{LittleEndian32(&bytes[at + 4])} << 32;
    return value;
}

// The callback list: a zero-ended array of addresses at listRva.
void ReadCallbacks(ImageReader& reader, std::uint32_t listRva, std::size_t maxCallbacks, TTlsDirectory& tls,
                   TTlsInfo& info) {
    if (!reader.Holds(listRva)) {
        info.Stop("The TLS callback list lies outside the image.");
        return;
    }
    const std::size_t width = reader.PointerSize();
    // No end condition here: the loop ends at a zero entry, an unreadable one or the limit.
    for (std::size_t i = 0;; ++i) {
        // Computed in 64 bits, so a list that reaches past 4 GB is noticed instead of wrapping to
        // a low address.
        const std::uint64_t at = listRva + std::uint64_t{width} * i;
        const auto callback = at <= 0xFFFFFFFFu ? reader.PointerAt(static_cast<std::uint32_t>(at)) : std::nullopt;
        if (!callback) {
            info.Stop("The TLS callback list runs past the end of the file.");
            return;
        }
        if (*callback == 0) return;
        // Tested after the zero, so a list of exactly maxCallbacks entries counts as complete.
        if (tls.Callbacks.size() >= maxCallbacks) {
            info.Stop("The TLS callback list is incomplete: only the first " + std::to_string(maxCallbacks) +
                      " callbacks are read.");
            return;
        }
        tls.Callbacks.push_back(*callback);
    }
}

}  // namespace

TTlsInfo ReadTlsDirectory(ImageReader& reader, std::size_t maxCallbacks) {
    TTlsInfo info;
    reader.SetContext("the TLS directory");
    const auto directory = reader.Directory(DataDirectoryIndex::kTls);
    if (!directory) return info;
    const std::size_t width = reader.PointerSize();
    std::array<std::uint8_t, 4 * 8 + 8> raw{};
    // Four pointers and two dwords: 24 bytes for PE32, 40 for PE32+.
    const std::span<std::uint8_t> fields = std::span(raw).first(4 * width + 8);
    if (!reader.ReadRva(directory->Rva, fields)) {
        info.Stop("The TLS directory lies outside the file.");
        return info;
    }
    TTlsDirectory tls;
    tls.StartAddressOfRawData = PointerIn(fields, 0, width);
    tls.EndAddressOfRawData = PointerIn(fields, width, width);
    tls.AddressOfIndex = PointerIn(fields, 2 * width, width);
    tls.AddressOfCallBacks = PointerIn(fields, 3 * width, width);
    tls.SizeOfZeroFill = LittleEndian32(&fields[4 * width]);
    tls.Characteristics = LittleEndian32(&fields[4 * width + 4]);
    // The callbacks are virtual addresses: the image base comes off.
    const std::uint64_t listRva = tls.AddressOfCallBacks - reader.ImageBase();
    // An address of zero means there is no list, which is no error.
    if (tls.AddressOfCallBacks != 0) {
        reader.SetContext("the TLS callback list");
        // An address below the image base wraps to a huge value and is caught here too.
        if (listRva > 0xFFFFFFFFu) {
            info.Stop("The TLS callback list lies outside the image.");
        } else {
            ReadCallbacks(reader, static_cast<std::uint32_t>(listRva), maxCallbacks, tls, info);
        }
    }
    // Kept even if the list failed, so the fields can still be shown.
    info.Directory = std::move(tls);
    return info;
}
