/*
 * Reads the load configuration by a table that gives each field's place in both layouts. The
 * structure's first double word is its declared size, and only fields that end within it are read.
 * A failed read leaves a note through Stop; once the size is known, the fields read before the
 * failure are still returned.
 */
#include "LoadConfig.h"

#include <array>

namespace {

// Offset and width of a field in the 32-bit and the 64-bit structure.
struct ConfigField {
    std::string_view Name;
    // One byte is enough while offsets stay below 256; the largest here is 144.
    std::uint8_t Offset32, Width32, Offset64, Width64;
};

// Rows follow the 32-bit order. In the 64-bit layout processAffinityMask (64) comes before
// processHeapFlags (72), so those offsets do not simply rise.
constexpr std::array<ConfigField, 24> kConfigFields{{
    {"timeDateStamp", 4, 4, 4, 4},
    {"majorVersion", 8, 2, 8, 2},
    {"minorVersion", 10, 2, 10, 2},
    {"globalFlagsClear", 12, 4, 12, 4},
    {"globalFlagsSet", 16, 4, 16, 4},
    {"criticalSectionDefaultTimeout", 20, 4, 20, 4},
    {"deCommitFreeBlockThreshold", 24, 4, 24, 8},
    {"deCommitTotalFreeThreshold", 28, 4, 32, 8},
    {"lockPrefixTable", 32, 4, 40, 8},
    {"maximumAllocationSize", 36, 4, 48, 8},
    {"virtualMemoryThreshold", 40, 4, 56, 8},
    {"processHeapFlags", 44, 4, 72, 4},
    {"processAffinityMask", 48, 4, 64, 8},
    {"csdVersion", 52, 2, 76, 2},
    {"dependentLoadFlags", 54, 2, 78, 2},
    {"editList", 56, 4, 80, 8},
    {"securityCookie", 60, 4, 88, 8},
    {"seHandlerTable", 64, 4, 96, 8},
    {"seHandlerCount", 68, 4, 104, 8},
    {"guardCFCheckFunctionPointer", 72, 4, 112, 8},
    {"guardCFDispatchFunctionPointer", 76, 4, 120, 8},
    {"guardCFFunctionTable", 80, 4, 128, 8},
    {"guardCFFunctionCount", 84, 4, 136, 8},
    {"guardFlags", 88, 4, 144, 4},
}};

}  // namespace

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
    config.Size = *size;
    const bool wide = reader.Pe32Plus();
    for (const ConfigField& field : kConfigFields) {
        const std::uint32_t offset = wide ? field.Offset64 : field.Offset32;
        const std::uint32_t width = wide ? field.Width64 : field.Width32;
        // Skips instead of ending the loop because a later row may still fit: with a 64-bit size
        // of 72, processHeapFlags would end at 76, but processAffinityMask ends at 72 and is read.
        if (offset + width > config.Size) continue;
        std::optional<std::uint64_t> value;
        // Keeps at + offset from wrapping: 0xFFFFFFF0 plus 20 would come out as RVA 4. Such a
        // field counts as unreadable.
        if (at > 0xFFFFFFFFu - offset) {
            value = std::nullopt;
        } else if (width == 8) {
            value = reader.U64At(at + offset);
        } else if (width == 4) {
            value = reader.U32At(at + offset);
        } else {
            value = reader.U16At(at + offset);
        }
        if (!value) {
            info.Stop("The load configuration runs past the end of the file.");
            break;
        }
        config.Fields.emplace_back(field.Name, *value);
    }
    // Also reached after the break above, so a truncated structure has both a Config and a note.
    info.Config = std::move(config);
    return info;
}
