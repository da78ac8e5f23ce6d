#pragma once
// The load configuration directory: its size and the security cookie, SEH
// and control-flow-guard fields that the declared size holds.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ImageReader.h"
#include "describe/FieldTable.h"

struct TLoadConfig {
    std::uint32_t Size = 0;  // the structure's own first field
    // The fields the size reaches (kLoadConfigFields), the size first.
    StructValues Fields;
};

struct TLoadConfigInfo : ReadNote {
    std::optional<TLoadConfig> Config;  // nullopt: no load config directory
};

// Reads the load configuration through reader; pointer-sized fields are 8
// bytes wide for PE32+.
TLoadConfigInfo ReadLoadConfig(ImageReader& reader);
