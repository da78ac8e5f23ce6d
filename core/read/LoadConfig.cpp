#include "read/LoadConfig.h"

#include "read/StructReads.h"

#include <algorithm>

#include "pe/Structures.h"

TLoadConfigInfo ReadLoadConfig(ImageReader& reader) {
    TLoadConfigInfo info;
    reader.SetContext("the load configuration");
    const auto directory = reader.Directory(DataDirectoryIndex::kLoadConfig);
    if (!directory) return info;
    const std::uint32_t at = directory->Rva;
    const auto size = reader.U32At(at);
    if (!size) {
        info.Stop("The load configuration lies outside the file.");
        return info;
    }
    TLoadConfig config;
    // The fields the structure's own size covers, each only where the file holds it whole.
    // The size field itself is always shown, whatever it says.
    config.Fields = ReadStruct(reader, at, kLoadConfigFields, std::max<std::uint32_t>(*size, 4));
    if (!config.Fields.Complete()) info.Stop("The load configuration runs past the end of the file.");
    info.Config = std::move(config);
    return info;
}
