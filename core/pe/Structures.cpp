#include "pe/Structures.h"

#include <vector>

#include "pe/FlagTables.h"

namespace {
struct NamedBit {
    std::uint32_t Bit;
    std::string_view Name;
};

constexpr std::array<NamedBit, 7> kClrFlags{{
    {0x00001, "ILONLY"},
    {0x00002, "32BITREQUIRED"},
    {0x00004, "IL_LIBRARY"},
    {0x00008, "STRONGNAMESIGNED"},
    {0x00010, "NATIVE_ENTRYPOINT"},
    {0x10000, "TRACKDEBUGDATA"},
    {0x20000, "32BITPREFERRED"},
}};

void Join(std::string& joined, std::string_view name) {
    if (!joined.empty()) joined += " | ";
    joined += name;
}
}  // namespace

namespace {

constexpr std::array<std::string_view, 21> kTypeNames{
    "UNKNOWN",     "COFF",          "CODEVIEW", "FPO",        "MISC",  "EXCEPTION",  "FIXUP",
    "OMAP_TO_SRC", "OMAP_FROM_SRC", "BORLAND",  "RESERVED10", "CLSID", "VC_FEATURE", "POGO",
    "ILTCG",       "MPX",           "REPRO",    "",           "",      "",           "EX_DLLCHARACTERISTICS"};

}  // namespace

std::string DebugTypeText(std::uint32_t type) {
    if (type < kTypeNames.size() && !kTypeNames[type].empty()) return std::string(kTypeNames[type]);
    return "UNKNOWN";
}

std::string DebugTypeNames(std::uint64_t type) {
    return type > 0xFFFFFFFFu ? "UNKNOWN" : DebugTypeText(static_cast<std::uint32_t>(type));
}

std::string SectionFlagNames(std::uint64_t flags) {
    std::string joined;
    for (const FlagEntry& entry : kSectionFlags) {
        if ((flags & entry.Value) != 0) Join(joined, entry.Caption);
    }
    return joined;
}

std::string ClrFlagNames(std::uint64_t flags) {
    std::string joined;
    for (const NamedBit& flag : kClrFlags) {
        if ((flags & flag.Bit) != 0) Join(joined, flag.Name);
    }
    return joined;
}
