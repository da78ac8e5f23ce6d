#pragma once
// The CLR header of a .NET image and the version string of its metadata.

#include <cstdint>
#include <optional>
#include <string>

#include "pe/FieldTable.h"
#include "read/ImageReader.h"

struct TClrHeader {
    StructValues Fields;          // the header itself (kClrHeaderFields)
    std::string MetadataVersion;  // "v4.0.30319" from the metadata root; "" when unreadable
};

struct TClrInfo : ReadNote {
    std::optional<TClrHeader> Header;  // nullopt: no CLR directory
};

// Reads the CLR header and its metadata's version string through reader.
TClrInfo ReadClrHeader(ImageReader& reader);
