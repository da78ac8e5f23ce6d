#pragma once
// The imphash: the MD5 of the import directory's DLL and function names, as
// pefile's get_imphash() makes it, so that the value matches the one other
// triage tools show for the same file.

#include <optional>
#include <string>

#include "read/Imports.h"

// The names hashed, "dll.function" joined by ",": each DLL name lowercased
// without a ".dll", ".ocx" or ".sys" extension, each function name
// lowercased, an import by ordinal by its name where pefile's ordinal tables
// know it and as "ord<N>" otherwise. Entries pefile drops are dropped: a DLL
// with an empty name or no function left, a function name with characters
// no linker writes, an ordinal of 0.
std::string ImportHashText(const TImportList& imports);

// The MD5 of ImportHashText in hex; nullopt when no name is left to hash
// (pefile's "").
std::optional<std::string> ImportHash(const TImportList& imports);
