#include "triage/ImportHash.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "triage/Digest.h"
#include "triage/OrdinalNames.h"

namespace {

// pefile reads a DLL or function name up to this many bytes.
constexpr std::size_t kPefileNameLength = 0x200;

constexpr std::string_view kInvalidName = "*invalid*";

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// pefile keeps a DLL name made of these characters and calls any other
// "*invalid*".
bool IsDosFileName(std::string_view name) {
    constexpr std::string_view kExtra = "!#$%&'()-@^_`{}~+,.;=[]\\/";
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return IsAsciiAlnum(c) || kExtra.find(c) != std::string_view::npos; });
}

// pefile drops an imported name with any other character.
bool IsFunctionName(std::string_view name) {
    constexpr std::string_view kExtra = "._?@$()<>";
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return IsAsciiAlnum(c) || kExtra.find(c) != std::string_view::npos; });
}

std::string Lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The DLL's name in the hash: the extension goes only when it is one of
// these three, so "msvcr80.dll" gives "msvcr80" and "api.x" stays.
std::string HashedDllName(const std::string& dllLower) {
    const std::size_t dot = dllLower.rfind('.');
    if (dot == std::string::npos) return dllLower;
    const std::string_view extension = std::string_view(dllLower).substr(dot + 1);
    if (extension == "dll" || extension == "ocx" || extension == "sys") return dllLower.substr(0, dot);
    return dllLower;
}

}  // namespace

std::string ImportHashText(const TImportList& imports) {
    std::string text;
    for (const DLLStruct& dll : imports.Dlls) {
        std::string_view rawName = std::string_view(dll.Name).substr(0, kPefileNameLength);
        if (rawName.empty()) continue;
        if (!IsDosFileName(rawName)) rawName = kInvalidName;
        const std::string dllLower = Lowercase(rawName);
        const std::string hashedDll = HashedDllName(dllLower);
        const std::span<const OrdinalName> ordinals = OrdinalNamesOf(dllLower);
        for (const TFunctionEntry& function : dll.Functions) {
            std::string name;
            if (!function.Name.empty()) {
                const std::string_view cut = std::string_view(function.Name).substr(0, kPefileNameLength);
                if (!IsFunctionName(cut)) continue;
                name = Lowercase(cut);
            } else {
                const std::uint32_t ordinal = function.OrdinalNumber();
                if (ordinal == 0) continue;
                const std::string_view known = NameOfOrdinal(ordinals, ordinal);
                name = known.empty() ? "ord" + std::to_string(ordinal) : Lowercase(known);
            }
            if (!text.empty()) text += ',';
            text += hashedDll;
            text += '.';
            text += name;
        }
    }
    return text;
}

std::optional<std::string> ImportHash(const TImportList& imports) {
    // pefile keeps no DLL without a function it keeps: nothing to hash is
    // no import directory.
    const std::string text = ImportHashText(imports);
    if (text.empty()) return std::nullopt;
    return DigestHex(DigestKind::Md5, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
