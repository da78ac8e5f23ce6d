#include "FileContents.h"

#include "BinaryFile.h"

TFileContents ReadFileContents(BinaryFile& source, const TFileStruct& summary) {
    TFileContents contents;
    if (summary.Status != kStatusLoaded || !source.IsOpen()) return contents;
    contents.Exports = ReadExports(source, summary);
    contents.DelayImports = ReadDelayImports(source, summary);
    contents.Resources = ReadResources(source, summary);
    contents.Debug = ReadDebugDirectory(source, summary);
    contents.Clr = ReadClrHeader(source, summary);
    contents.Tls = ReadTlsDirectory(source, summary);
    contents.Relocations = ReadRelocations(source, summary);
    contents.LoadConfig = ReadLoadConfig(source, summary);
    contents.Overlay = FindOverlay(summary, source.Size());
    contents.ComputedChecksum = ComputeChecksum(source, summary);
    return contents;
}
