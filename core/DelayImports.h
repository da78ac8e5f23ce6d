#pragma once
// The delay-load import directory, in the shape of the import list: one
// DLLStruct per DLL with the functions its name table lists.

#include "Imports.h"

class BinaryFile;

// Reads the delay-load imports with the import walk's caps (kMaxDlls,
// kMaxFunctionsPerDll, kMaxTotalFunctions, kMaxNameLength,
// kMaxTotalNameBytes). Name-table entries are 8 bytes wide for PE32+.
TImportList ReadDelayImports(BinaryFile& source, const TFileStruct& summary);
