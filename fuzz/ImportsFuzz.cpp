// Reads the import directory of arbitrary bytes.
#include "FuzzInput.h"
#include "Utiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInputFile input(data, size);
    TImportList list;
    std::int32_t count = -1;
    const ImportStatus status = ReadImports(input.Path(), list, count);
    if (status == ImportStatus::Read && static_cast<std::size_t>(count) != list.Dlls.size()) std::abort();
    for (const DLLStruct& dll : list.Dlls) {
        if (dll.Name.size() > kMaxNameLength || dll.Functions.size() > kMaxFunctionsPerDll) std::abort();
    }
    return 0;
}
