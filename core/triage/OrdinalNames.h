#pragma once
// Names of functions that a few system DLLs export by ordinal only, as
// pefile knows them: an import by ordinal from one of these DLLs enters the
// imphash by name.

#include <cstdint>
#include <span>
#include <string_view>

struct OrdinalName {
    std::uint32_t Ordinal;
    std::string_view Name;
};

// The table of a DLL named dllLower (lowercase, with its extension:
// "ws2_32.dll"), sorted by ordinal; empty for a DLL with none.
std::span<const OrdinalName> OrdinalNamesOf(std::string_view dllLower);

// The name of ordinal in table; "" when the table has none.
std::string_view NameOfOrdinal(std::span<const OrdinalName> table, std::uint32_t ordinal);
