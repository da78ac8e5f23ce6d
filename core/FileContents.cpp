#include "FileContents.h"

#include "BinaryFile.h"

TFileContents ReadFileContents(BinaryFile& source, const TFileStruct& summary) {
    TFileContents contents;
    if (summary.Status != kStatusLoaded || !source.IsOpen()) return contents;
    ImageReader reader(source, summary);
    contents.Exports = ReadExports(reader);
    contents.DelayImports = ReadDelayImports(reader, summary);
    contents.BoundImports = ReadBoundImports(reader);
    contents.Resources = ReadResources(reader);
    contents.Debug = ReadDebugDirectory(reader);
    contents.Clr = ReadClrHeader(reader);
    contents.Tls = ReadTlsDirectory(reader);
    contents.Relocations = ReadRelocations(reader);
    contents.LoadConfig = ReadLoadConfig(reader);
    contents.Overlay = FindOverlay(summary, source.Size());
    contents.ComputedChecksum = ComputeChecksum(source, summary);
    contents.DosArea = ReadDosArea(source, summary.PeOffset);
    contents.Warnings = reader.Warnings();
    return contents;
}
