// Reads every data directory, the overlay and the checksum of arbitrary bytes.
#include "FuzzInput.h"
#include "Utiles.h"
#include "triage/FileContents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BinaryFile input = FuzzInputSource(data, size);
    TFileStruct summary;
    ReadPeInfo(input, summary);
    const TFileContents contents = ReadFileContents(input, summary);
    if (contents.Overlay && contents.Overlay->Offset + contents.Overlay->Size != static_cast<std::int64_t>(size)) {
        std::abort();  // the overlay always reaches the end of the file
    }
    if (contents.Relocations.Blocks.size() > kMaxRelocationBlocks ||
        contents.Resources.Leaves.size() > kMaxResourceLeaves) {
        std::abort();  // a cap was passed
    }
    return 0;
}
