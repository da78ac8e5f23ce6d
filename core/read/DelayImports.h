#pragma once
// The delay-load import directory, in the shape of the import list: one
// DLLStruct per DLL with the functions its name table lists.

#include "read/Imports.h"

class BinaryFile;
class ImageReader;

// Reads the delay-load imports with the import walk's caps (kMaxDlls,
// kMaxFunctionsPerDll, kMaxTotalFunctions, kMaxNameLength,
// kMaxTotalNameBytes), through the load's reader: the names from each DLL's
// import name table, or from its address table where it has none. Entries
// are 8 bytes wide for PE32+. The reader keeps the warnings.
TImportList ReadDelayImports(ImageReader& reader, const TFileStruct& summary);

// The same with a reader of its own, whose warnings the list keeps.
TImportList ReadDelayImports(BinaryFile& source, const TFileStruct& summary);
