#pragma once
// The TLS directory: its raw-data range and the callback addresses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pe/FieldTable.h"
#include "read/ImageReader.h"

// A real image has a handful of callbacks.
inline constexpr std::size_t kMaxTlsCallbacks = 4096;

struct TTlsDirectory {
    std::vector<std::uint64_t> Callbacks;  // virtual addresses, as the file holds them
    StructValues Fields;                   // the directory itself (kTlsDirectoryFields)
};

struct TTlsInfo : ReadNote {
    std::optional<TTlsDirectory> Directory;  // nullopt: no TLS directory
};

// Reads the TLS directory and its callback list through reader; pointers
// are 8 bytes wide for PE32+. maxCallbacks: the callbacks kept at most.
TTlsInfo ReadTlsDirectory(ImageReader& reader, std::size_t maxCallbacks = kMaxTlsCallbacks);
