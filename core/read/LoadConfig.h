#pragma once
// The load configuration directory: its size and the security cookie, SEH
// and control-flow-guard fields that the declared size holds.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pe/FieldTable.h"
#include "read/ImageReader.h"

struct TLoadConfig {
    // The fields the structure's own first dword (its size) reaches
    // (kLoadConfigFields), the size first and always.
    StructValues Fields;
};

struct TLoadConfigInfo : ReadNote {
    std::optional<TLoadConfig> Config;  // nullopt: no load config directory
};

// Reads the load configuration through reader; pointer-sized fields are 8
// bytes wide for PE32+.
TLoadConfigInfo ReadLoadConfig(ImageReader& reader);
