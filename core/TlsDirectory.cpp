#include "TlsDirectory.h"

#include "BinaryFile.h"

TTlsInfo ReadTlsDirectory(BinaryFile& source, const TFileStruct& summary) {
    TTlsInfo info;
    const TDataDirectory& directory = summary.DataDirectories[DataDirectoryIndex::kTls];
    if (summary.Status != kStatusLoaded || directory.Rva == 0) return info;
    ImageReader reader(source, summary);
    const auto width = static_cast<std::int64_t>(reader.PointerSize());
    const auto at = reader.OffsetOf(directory.Rva);
    if (!at || *at + 4 * width + 8 > reader.FileSize()) {
        info.Stop("The TLS directory lies outside the file.");
        return info;
    }
    TTlsDirectory tls;
    tls.StartAddressOfRawData = reader.Pointer(*at).value_or(0);
    tls.EndAddressOfRawData = reader.Pointer(*at + width).value_or(0);
    tls.AddressOfIndex = reader.Pointer(*at + 2 * width).value_or(0);
    tls.AddressOfCallBacks = reader.Pointer(*at + 3 * width).value_or(0);
    tls.SizeOfZeroFill = reader.U32(*at + 4 * width).value_or(0);
    tls.Characteristics = reader.U32(*at + 4 * width + 4).value_or(0);
    // The callback list is a zero-ended array of addresses at an address.
    const std::uint64_t listRva = tls.AddressOfCallBacks - reader.ImageBase();
    if (tls.AddressOfCallBacks != 0) {
        const auto list = listRva <= 0xFFFFFFFFu ? reader.OffsetOf(static_cast<std::uint32_t>(listRva)) : std::nullopt;
        if (!list) {
            info.Stop("The TLS callback list lies outside the file.");
        } else {
            for (std::int64_t i = 0;; ++i) {
                if (tls.Callbacks.size() >= kMaxTlsCallbacks) {
                    info.Stop("The TLS callback list is incomplete: only the first " +
                              std::to_string(kMaxTlsCallbacks) + " callbacks are read.");
                    break;
                }
                const auto callback = reader.Pointer(*list + width * i);
                if (!callback) {
                    info.Stop("The TLS callback list runs past the end of the file.");
                    break;
                }
                if (*callback == 0) break;
                tls.Callbacks.push_back(*callback);
            }
        }
    }
    info.Directory = std::move(tls);
    return info;
}
