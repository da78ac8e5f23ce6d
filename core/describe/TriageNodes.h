#pragma once
// The triage facts as nodes of the described tree: a "Hashes" group with
// the file's digests and imphash, and each section's MD5 and entropy.

#include <string>

#include "describe/DescribedNode.h"
#include "read/Imports.h"
#include "triage/FileContents.h"

// The "Hashes" group (JSON "hashes": md5, sha1, sha256, imphash); a digest
// not computed is null in JSON and says why in the tree and the text.
StructureNode HashesGroup(const TImportList& imports, const TFileContents& contents);

// Adds "MD5" (md5) and "Entropy" (entropy) to the node of entry index of the
// section table: its digest, or why it has none.
void AddSectionHashes(StructureNode& section, const TTriageFacts& triage, std::size_t index);

// An entropy as shown everywhere: three decimals ("7.982").
std::string EntropyText(double entropy);
// The same value as a number with three decimals, for JSON.
double RoundedEntropy(double entropy);

// Why some sections have no digest: the budget of bytes was spent ("" when
// every section's bytes were read).
std::string SectionDigestsNote(const TSectionDigests& digests);
