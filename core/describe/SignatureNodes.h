#pragma once
// The "Signature" group of the described tree: the certificate table's
// entries as read, with what each signature says and whether its digest
// still matches the file, and the file's authentihash.

#include "describe/DescribedNode.h"
#include "triage/Authenticode.h"

StructureNode SignatureNode(const TSignatureInfo& signature);
