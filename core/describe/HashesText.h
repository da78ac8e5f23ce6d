#pragma once
// The file's hashes as an analyst pastes them into a search: one a line,
// "MD5: …", "SHA-1: …", "SHA-256: …", "Imphash: …", "Authentihash: …".

#include <optional>
#include <string>

#include "triage/FileContents.h"

// The lines of the hashes contents holds and of imphash, joined by "\n"
// (no line break after the last). A value not computed has no line; ""
// when none was.
std::string HashesText(const TFileContents& contents, const std::optional<std::string>& imphash);
