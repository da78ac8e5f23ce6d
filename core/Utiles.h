#pragma once
// The PE file access unit: everything the front ends compute about a target.

#include "AddressConversion.h"
#include "AtomicWrite.h"
#include "BinaryFile.h"
#include "ByteAccess.h"
#include "HeaderFieldTable.h"
#include "Imports.h"
#include "PeSummary.h"
#include "Rebuild.h"
#include "Report.h"
#include "SaveEdits.h"
#include "SectionRoom.h"
#include "TextUtils.h"
