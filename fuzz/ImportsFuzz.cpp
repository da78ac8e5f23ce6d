// Reads the import directory of arbitrary bytes.
#include "FuzzInput.h"
#include "Utiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BinaryFile input = FuzzInputSource(data, size);
    TFileStruct summary;
    ReadPeInfo(input, summary);
    TImportList list;
    std::int32_t count = -1;
    const Status status = ReadImports(input, summary, list, count);
    if (status && static_cast<std::size_t>(count) != list.Dlls.size()) std::abort();
    std::size_t functions = 0;
    std::size_t nameBytes = 0;
    for (const DLLStruct& dll : list.Dlls) {
        if (dll.Name.size() > kMaxNameLength || dll.Functions.size() > kMaxFunctionsPerDll) std::abort();
        functions += dll.Functions.size();
        nameBytes += dll.Name.size();
        for (const TFunctionEntry& function : dll.Functions) nameBytes += function.Name.size();
    }
    // The list-wide caps hold, since they bound what the front ends build.
    if (functions > kMaxTotalFunctions || nameBytes > kMaxTotalNameBytes) std::abort();
    return 0;
}
