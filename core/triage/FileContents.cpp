#include "triage/FileContents.h"

#include "io/BinaryFile.h"
#include "triage/AuthentiHash.h"
#include "triage/SharedBlockPass.h"
#include "triage/WholeFileHashers.h"

namespace {

thread_local const WholeFileProgress* tCurrentProgress = nullptr;

// The checksum, the file's digests, the sections' digests and the
// Authenticode digests, from one read of the file, side by side on the cores
// the process may use. Where that read cannot serve (a read failed, the file
// is larger than a checksum reads, too many sections), each digest reads
// what it needs on its own.
void ReadWholeFile(BinaryFile& source, const TFileStruct& summary, TFileContents& contents) {
    contents.Signature = ReadSignatureTable(source, summary);
    const std::int64_t size = source.Size();
    const bool authenticode = size >= 0 && size <= kMaxDigestFileSizeAtLoad;
    WholeFileHashers hashers(
        summary, size >= 0 ? static_cast<std::uint64_t>(size) : 0,
        authenticode ? AuthenticodeDigestsWanted(contents.Signature) : std::vector<const EVP_MD*>{});
    contents.ComputedChecksum =
        hashers.ReadAll(source, UsableCores(), tCurrentProgress != nullptr ? *tCurrentProgress : WholeFileProgress{});
    const bool whole = contents.ComputedChecksum.has_value();
    if (whole) contents.Triage.File = hashers.FileDigests();
    std::optional<TSectionDigests> sections = whole ? hashers.SectionDigests() : std::nullopt;
    contents.Triage.Sections = sections ? std::move(*sections) : ComputeSectionDigests(source, summary);
    CompareWithFile(contents.Signature, size, [&](const EVP_MD* md) {
        return whole ? hashers.AuthenticodeDigest(md) : AuthenticodeDigest(source, summary, md);
    });
}

}  // namespace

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
    if (pass == WholeFilePass::Read) {
        ReadWholeFile(source, summary, contents);
    } else {
        contents.Triage.WholeFileSkipped = true;
        contents.Triage.WholeFileLater = pass == WholeFilePass::Later;
        // The sections' data is most of the file: a pass without the whole
        // file reads the headers and the directories alone.
        contents.Signature = ReadSignature(source, summary, false);
    }
    contents.DosArea = ReadDosArea(source, summary.PeOffset);
    contents.Warnings = reader.Warnings();
    return contents;
}

WholeFileProgressScope::WholeFileProgressScope(WholeFileProgress progress)
    : progress_(std::move(progress)), outer_(tCurrentProgress) {
    tCurrentProgress = &progress_;
}

WholeFileProgressScope::~WholeFileProgressScope() { tCurrentProgress = outer_; }
