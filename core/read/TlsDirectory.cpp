/*
 * Reads the TLS directory's fields, turns the callback list's address into an RVA and collects
 * callbacks up to the zero that ends them. An incomplete directory is reported through Stop and
 * not returned; one with a bad callback list is still returned, with the callbacks gathered before
 * the problem.
 */
#include "read/TlsDirectory.h"

#include "read/StructReads.h"

#include <array>

#include "pe/Structures.h"

namespace {

// The callback list: a zero-ended array of addresses at listRva.
void ReadCallbacks(ImageReader& reader, std::uint32_t listRva, std::size_t maxCallbacks, TTlsDirectory& tls,
                   TTlsInfo& info) {
    if (!reader.Holds(listRva)) {
        info.Stop("The TLS callback list lies outside the image.");
        return;
    }
    const std::size_t width = reader.PointerSize();
    for (std::size_t i = 0;; ++i) {
        // The sum is 64-bit: with 8-byte pointers and listRva 0xFFFFFFF8 the second entry lies at
        // 0x100000000, which ends the walk below and does not wrap to 0.
        const std::uint64_t at = listRva + std::uint64_t{width} * i;
        const auto callback = at <= 0xFFFFFFFFu ? reader.PointerAt(static_cast<std::uint32_t>(at)) : std::nullopt;
        if (!callback) {
            info.Stop("The TLS callback list runs past the end of the file.");
            return;
        }
        if (*callback == 0) return;
        // Tested after the zero check, so a list of exactly maxCallbacks entries and its
        // terminator gets no note.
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
    TTlsDirectory tls;
    tls.Fields = ReadStruct(reader, directory->Rva, kTlsDirectoryFields);
    if (!tls.Fields.Complete()) {
        info.Stop("The TLS directory lies outside the file.");
        return info;
    }
    // The callbacks are virtual addresses: the image base comes off.
    const std::uint64_t callbacks = tls.Fields.Value("addressOfCallBacks");
    // With image base 0x400000 and address 0x3FF000 this wraps to nearly 2^64, which the range
    // check below turns down.
    const std::uint64_t listRva = callbacks - reader.ImageBase();
    if (callbacks != 0) {
        reader.SetContext("the TLS callback list");
        if (listRva > 0xFFFFFFFFu) {
            info.Stop("The TLS callback list lies outside the image.");
        } else {
            ReadCallbacks(reader, static_cast<std::uint32_t>(listRva), maxCallbacks, tls, info);
        }
    }
    info.Directory = std::move(tls);
    return info;
}
