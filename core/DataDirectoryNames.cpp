/*
 * Translates between a data-directory entry's index and its dotted name, comparing in upper case
 * so that both directions share one name table.
 */
#include "DataDirectoryNames.h"

#include <string>

#include "TextUtils.h"

namespace {
constexpr std::string_view kRvaSuffix = ".Rva";
constexpr std::string_view kSizeSuffix = ".Size";
}  // namespace

std::optional<DirectoryPart> DirectoryPartByName(std::string_view name) {
    const std::string wanted = UpperCaseText(name);
    for (std::size_t i = 0; i < kDataDirectoryNames.size(); ++i) {
        const std::string entry = UpperCaseText(kDataDirectoryNames[i]);
        // For "debug.size" the entry at index 6 gives "DEBUG.SIZE", which yields {6, true}.
        if (wanted == entry + UpperCaseText(kRvaSuffix)) return DirectoryPart{i, false};
        if (wanted == entry + UpperCaseText(kSizeSuffix)) return DirectoryPart{i, true};
    }
    return std::nullopt;
}

std::string DirectoryPartName(const DirectoryPart& part) {
    return std::string(kDataDirectoryNames[part.Index]) + std::string(part.IsSize ? kSizeSuffix : kRvaSuffix);
}
