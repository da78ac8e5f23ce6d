#pragma once
// The whole loaded file as one described tree: every header field, the data
// directories, the sections, the imports and every other directory the
// readers give, the overlay and the checksum. The file structure window
// shows it, `info --all` and `info --json` render it; nodes of header fields
// and directory entries say which value they are, so that the window can
// edit them in place. Lists are made when first looked at (LazyChildren), so
// a file with a hundred thousand exports or relocations opens at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "describe/DescribedNode.h"
#include "pe/HeaderFieldTable.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"
#include "triage/FileContents.h"

// The Value of a header field whose bytes run past the end of a cut-short
// file: the field has no value, which is not the same as 0.
inline constexpr std::string_view kFieldPastEndText = kMissingFieldText;

// The tree of a loaded summary (Status 2), its imports and its contents.
// Header field values are the loaded ones (kFieldPastEndText for a missing
// one); the window lays pending edits over them. A first node "Warnings",
// present only when there are any, lists where the readers followed a loader
// rule that a plain reading of the fields would not.
StructureNode BuildStructureTree(const TFileStruct& summary, const TImportList& imports, const TFileContents& contents);
// The same from contents the caller no longer needs: the section headers
// are moved into the tree, not copied.
StructureNode BuildStructureTree(const TFileStruct& summary, const TImportList& imports, TFileContents&& contents);

// A header field's value as the tree shows it: hex digits per its width in
// the summary's layout (16 for an 8-byte field).
std::string FieldValueText(const HeaderField& field, const TFileStruct& summary, std::uint64_t value);
// What a field's value means: the machine or subsystem name, the flag names
// of Characteristics and DllCharacteristics joined by " | ", the time stamp
// as a UTC date; "" for other fields.
std::string DecodedFieldText(const HeaderField& field, std::uint64_t value);
// "in .text" for the section holding a directory's start at rva; "" for none.
std::string DirectorySectionText(const TFileStruct& summary, std::size_t index, std::uint32_t rva);

// "Base Reloc" and friends: the relocation entry type names ("HIGHLOW", "DIR64", ...).
std::string RelocationTypeText(std::uint16_t type);
