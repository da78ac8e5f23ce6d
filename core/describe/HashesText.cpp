/*
 * Joins the hashes that were computed into labelled lines, in a fixed order, skipping each empty
 * value.
 */
#include "describe/HashesText.h"

#include <initializer_list>
#include <utility>

std::string HashesText(const TFileContents& contents, const std::optional<std::string>& imphash) {
    const std::optional<TFileDigests>& file = contents.Triage.File;
    // The pairs below hold references, so the fallback needs a name: a temporary would be gone
    // before the loop reads it.
    const std::string none;
    const std::initializer_list<std::pair<const char*, const std::string&>> lines = {
        {"MD5", file ? file->Md5 : none},
        {"SHA-1", file ? file->Sha1 : none},
        {"SHA-256", file ? file->Sha256 : none},
        {"Imphash", imphash ? *imphash : none},
        {"Authentihash", contents.Signature.Authentihash},
    };
    std::string text;
    for (const auto& [label, value] : lines) {
        if (value.empty()) continue;
        if (!text.empty()) text += '\n';
        text += label;
        text += ": ";
        text += value;
    }
    return text;
}
