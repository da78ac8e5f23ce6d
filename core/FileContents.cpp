/*
 * Collects what the readers find in one loaded image into a TFileContents. A single ImageReader
 * serves the header and directory readers in turn, while the checksum, digests, signature and DOS
 * area take source itself. An image that is not loaded, or a closed source, gives default
 * contents.
 */
#include "FileContents.h"

#include "BinaryFile.h"

TFileContents ReadFileContents(BinaryFile& source, const TFileStruct& summary, WholeFilePass pass) {
    TFileContents contents;
    if (summary.Status != kStatusLoaded || !source.IsOpen()) return contents;
    ImageReader reader(source, summary);
    contents.Headers = ReadHeaderTables(reader, summary);
    contents.Exports = ReadExports(reader);
    contents.DelayImports = ReadDelayImports(reader, summary);
    contents.BoundImports = ReadBoundImports(reader);
    contents.Resources = ReadResources(reader);
    contents.Debug = ReadDebugDirectory(reader);
    contents.Clr = ReadClrHeader(reader);
    contents.Tls = ReadTlsDirectory(reader);
    contents.Relocations = ReadRelocations(reader);
    contents.Exception = ReadExceptionDirectory(reader, summary);
    contents.LoadConfig = ReadLoadConfig(reader);
    contents.Overlay = FindOverlay(summary, source.Size());
    // Keep this after the directory readers: reader measures its budget by source.BytesRead(),
    // which other reads of source can raise too.
    if (pass == WholeFilePass::Read) {
        FileDigester digester;
        contents.ComputedChecksum =
            ComputeChecksum(source, summary, [&digester](std::span<const std::uint8_t> block) { digester.Add(block); });
        // Without a checksum the digester may have seen only part of the file, so no digest is
        // kept.
        if (contents.ComputedChecksum) contents.Triage.File = digester.Finish();
    } else {
        contents.Triage.WholeFileSkipped = true;
    }
    // The sections' data is most of the file: a pass without the whole
    // file reads the headers and the directories alone.
    if (pass == WholeFilePass::Read) contents.Triage.Sections = ComputeSectionDigests(source, summary);
    contents.Signature = ReadSignature(source, summary, pass == WholeFilePass::Read);
    contents.DosArea = ReadDosArea(source, summary.PeOffset);
    contents.Warnings = reader.Warnings();
    return contents;
}
