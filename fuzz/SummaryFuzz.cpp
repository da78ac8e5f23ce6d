// Reads the summary of arbitrary bytes.
#include "FuzzInput.h"
#include "Utiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BinaryFile input = FuzzInputSource(data, size);
    TFileStruct summary;
    ReadPeInfo(input, summary);
    if (summary.Status == kStatusLoaded &&
        summary.Sections.size() > static_cast<std::size_t>(summary.NumberOfSections)) {
        std::abort();  // more entries than the file declares
    }
    return 0;
}
