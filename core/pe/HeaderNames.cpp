#include "pe/HeaderNames.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <utility>

#include "io/TextUtils.h"
#include "pe/FlagTables.h"
#include "pe/Structures.h"

namespace {

using NamedValue = std::pair<std::uint32_t, std::string_view>;

constexpr NamedValue kMachines[] = {
    {0x014C, "i386"},          {0x8664, "x86-64"},  {0xAA64, "ARM64"},         {0x01C0, "ARM"},
    {0x01C4, "ARMv7 Thumb-2"}, {0x0200, "IA-64"},   {0x0166, "MIPS"},          {0x01F0, "PowerPC"},
    {0x01A2, "SH3"},           {0x01A6, "SH4"},     {0x0EBC, "EFI byte code"}, {0x5064, "RISC-V 64"},
    {0x5032, "RISC-V 32"},     {0xA641, "ARM64EC"}, {0x0000, "any"},
};

constexpr NamedValue kSubsystems[] = {
    {1, "Native"},
    {2, "Windows GUI"},
    {3, "Windows console"},
    {5, "OS/2 console"},
    {7, "POSIX console"},
    {9, "Windows CE GUI"},
    {10, "EFI application"},
    {11, "EFI boot service driver"},
    {12, "EFI runtime driver"},
    {13, "EFI ROM"},
    {14, "Xbox"},
    {16, "Windows boot application"},
};

constexpr NamedValue kSectionCharacteristics[] = {
    {0x00000008, "TYPE_NO_PAD"},
    {0x00000020, "CNT_CODE"},
    {0x00000040, "CNT_INITIALIZED_DATA"},
    {0x00000080, "CNT_UNINITIALIZED_DATA"},
    {0x00000200, "LNK_INFO"},
    {0x00000800, "LNK_REMOVE"},
    {0x00001000, "LNK_COMDAT"},
    {0x00008000, "GPREL"},
    {0x01000000, "LNK_NRELOC_OVFL"},
    {0x02000000, "MEM_DISCARDABLE"},
    {0x04000000, "MEM_NOT_CACHED"},
    {0x08000000, "MEM_NOT_PAGED"},
    {0x10000000, "MEM_SHARED"},
    {0x20000000, "MEM_EXECUTE"},
    {0x40000000, "MEM_READ"},
    {0x80000000, "MEM_WRITE"},
};

// The DllCharacteristics names are the flag dialog's, so the two never disagree.
// A named function, not a lambda called in place: cppcheck 2.10 reads the `<`
// of a loop in a lambda at namespace scope as a template's and stops.
constexpr std::array<NamedValue, kDllFlags.size()> DllCharacteristicNames() {
    std::array<NamedValue, kDllFlags.size()> names{};
    for (std::size_t i = 0; i < kDllFlags.size(); ++i) names[i] = {kDllFlags[i].Value, kDllFlags[i].Name};
    return names;
}
constexpr auto kDllCharacteristics = DllCharacteristicNames();

// The Characteristics names are the boxes' too, listed by value.
constexpr std::array<NamedValue, kFileFlags.size()> CharacteristicNames() {
    std::array<NamedValue, kFileFlags.size()> names{};
    for (std::size_t i = 0; i < kFileFlags.size(); ++i) names[i] = {kFileFlags[i].Value, kFileFlags[i].Name};
    std::sort(names.begin(), names.end());
    return names;
}
constexpr auto kCharacteristics = CharacteristicNames();

std::string_view Lookup(std::span<const NamedValue> table, std::uint32_t value) {
    for (const auto& [key, name] : table) {
        if (key == value) return name;
    }
    return {};
}

std::vector<std::string> FlagNames(std::span<const NamedValue> table, std::uint16_t value) {
    std::vector<std::string> names;
    for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
        if ((value & bit) == 0) continue;
        const std::string_view name = Lookup(table, bit);
        names.push_back(name.empty() ? HexText(bit, 4) : std::string(name));
    }
    return names;
}

}  // namespace

std::string_view MachineName(std::uint16_t machine) { return Lookup(kMachines, machine); }
std::string_view SubsystemName(std::uint16_t subsystem) { return Lookup(kSubsystems, subsystem); }
std::vector<std::string> CharacteristicsNames(std::uint16_t value) { return FlagNames(kCharacteristics, value); }
std::vector<std::string> DllCharacteristicsNames(std::uint16_t value) { return FlagNames(kDllCharacteristics, value); }

namespace {

std::span<const NamedValue> NamesOf(FlagWord word) {
    switch (word) {
        case FlagWord::Characteristics:
            return kCharacteristics;
        case FlagWord::DllCharacteristics:
            return kDllCharacteristics;
        case FlagWord::SectionCharacteristics:
            return kSectionCharacteristics;
    }
    return {};
}

}  // namespace

std::optional<std::uint32_t> FlagByName(FlagWord word, std::string_view name) {
    const auto sameText = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
                   return upper(x) == upper(y);
               });
    };
    for (const auto& [value, known] : NamesOf(word)) {
        if (sameText(known, name)) return value;
    }
    return std::nullopt;
}

std::string FlagNameList(FlagWord word) {
    std::string list;
    for (const auto& named : NamesOf(word)) list += (list.empty() ? "" : ", ") + std::string(named.second);
    return list;
}

std::string UtcDateText(std::uint32_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

std::string SectionOfDirectory(const TFileStruct& summary, std::size_t index) {
    if (index >= summary.DataDirectories.size()) return {};
    return SectionOfDirectoryAt(summary, index, summary.DataDirectories[index].Rva);
}

std::string SectionOfDirectoryAt(const TFileStruct& summary, std::size_t index, std::uint32_t start) {
    if (start == 0) return {};
    const bool byOffset = index == DataDirectoryIndex::kCertificate;
    const std::size_t count =
        std::min<std::size_t>(summary.Sections.size(), static_cast<std::size_t>(std::max(summary.NumberOfSections, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        const TSectionEntry& s = summary.Sections[i];
        const auto from = static_cast<std::uint32_t>(byOffset ? s.ROffset : s.VOffset);
        const auto size = byOffset ? static_cast<std::uint32_t>(s.RSize)
                                   : std::max(static_cast<std::uint32_t>(s.VSize), static_cast<std::uint32_t>(s.RSize));
        if (start >= from && std::uint64_t{start} < std::uint64_t{from} + size) return s.Name;
    }
    return {};
}
