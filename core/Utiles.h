#pragma once
// The PE file access unit: everything the front ends compute about a target.

#include "describe/Report.h"
#include "io/AtomicWrite.h"
#include "io/BinaryFile.h"
#include "io/ByteAccess.h"
#include "io/TextUtils.h"
#include "pe/HeaderFieldTable.h"
#include "pe/PeSummary.h"
#include "read/AddressConversion.h"
#include "read/Imports.h"
#include "write/Rebuild.h"
#include "write/SaveEdits.h"
#include "write/SectionRoom.h"
