#include "pe/DataDirectoryNames.h"

#include <string>

#include "io/TextUtils.h"
#include "pe/Structures.h"

namespace {
constexpr std::string_view kRvaSuffix = ".Rva";
constexpr std::string_view kSizeSuffix = ".Size";
}  // namespace

std::optional<DirectoryPart> DirectoryPartByName(std::string_view name) {
    const std::string wanted = UpperCaseText(name);
    for (std::size_t i = 0; i < kDataDirectories.size(); ++i) {
        const std::string entry = UpperCaseText(kDataDirectories[i].SetName);
        if (wanted == entry + UpperCaseText(kRvaSuffix)) return DirectoryPart{i, false};
        if (wanted == entry + UpperCaseText(kSizeSuffix)) return DirectoryPart{i, true};
    }
    return std::nullopt;
}

std::string DirectoryPartName(const DirectoryPart& part) {
    return std::string(kDataDirectories[part.Index].SetName) + std::string(part.IsSize ? kSizeSuffix : kRvaSuffix);
}
