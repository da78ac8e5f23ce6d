#pragma once
// Writes to a signed file: an Authenticode signature is a digest of the
// whole file but its CheckSum field, its certificate directory entry and the
// certificates themselves, so any other change makes it stop matching. The
// front ends warn; the write goes ahead.

#include <string>

#include "pe/PeSummary.h"
#include "write/WritePlan.h"

// The file carries a signature: its certificate directory entry (index 4)
// has a non-zero offset and a non-zero size.
bool IsSigned(const TFileStruct& loaded);

// Writing plan into the file loaded describes leaves a signature that no
// longer matches: the file is signed, and the plan changes its size or a
// byte outside the CheckSum field and the certificate directory entry.
bool PlanBreaksSignature(const TFileStruct& loaded, const WritePlan& plan);

// The warning for a write that left path's signature behind; planOnly for a
// write planned and not made (a dry run).
std::string SignatureWarning(const std::string& path, bool planOnly);
