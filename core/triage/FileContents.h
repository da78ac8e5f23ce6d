#pragma once
// Everything a load reads past the headers and the imports: the other data
// directories, the overlay and the computed checksum.

#include <cstdint>
#include <functional>
#include <optional>

#include "read/BoundImports.h"
#include "read/ClrHeader.h"
#include "read/DebugDirectory.h"
#include "read/DelayImports.h"
#include "read/ExceptionDirectory.h"
#include "read/Exports.h"
#include "read/HeaderTables.h"
#include "read/LoadConfig.h"
#include "read/Overlay.h"
#include "read/Relocations.h"
#include "read/Resources.h"
#include "read/TlsDirectory.h"
#include "triage/Authenticode.h"
#include "triage/DosStub.h"
#include "triage/TriageFacts.h"

struct TFileContents {
    THeaderTables Headers;
    TExportList Exports;
    TImportList DelayImports;
    TBoundImportList BoundImports;
    TResourceList Resources;
    TDebugList Debug;
    TClrInfo Clr;
    TTlsInfo Tls;
    TRelocationList Relocations;
    TExceptionList Exception;
    TLoadConfigInfo LoadConfig;
    std::optional<TOverlay> Overlay;
    std::optional<std::uint32_t> ComputedChecksum;
    // The certificate table, its signatures and the Authenticode digests.
    TSignatureInfo Signature;
    TTriageFacts Triage;
    TDosArea DosArea;
    // Where the readers followed a loader rule that a plain reading of the
    // fields would not, in the order met.
    LoadWarnings Warnings;
};

// Whether a load reads the whole file for its checksum and digests. Later
// reads as Skip does, for a front end that shows the rest at once and reads
// the whole file next: what waits for it says it is being computed.
enum class WholeFilePass { Read, Skip, Later };

// Reads every part from source, which summary was read from (Status 2),
// through one reader: one address map, one budget of bytes. The checksum and
// the file's digests come from one read of the whole file; the sections'
// digests and the Authenticode digest read most of it again. All of them are
// left out with WholeFilePass::Skip, which reads the headers and the
// directories alone.
TFileContents ReadFileContents(BinaryFile& source, const TFileStruct& summary,
                               WholeFilePass pass = WholeFilePass::Read);

// What a whole-file pass tells while it reads: the bytes read so far and the
// file's size, after each block.
using WholeFileProgress = std::function<void(std::uint64_t bytesRead, std::uint64_t fileSize)>;

// While it lives, every whole-file pass that ReadFileContents runs on the
// calling thread tells progress: a front end that shows progress opens one
// around its load, whichever code calls ReadFileContents for it. The
// innermost of nested scopes tells.
class WholeFileProgressScope {
public:
    explicit WholeFileProgressScope(WholeFileProgress progress);
    ~WholeFileProgressScope();
    WholeFileProgressScope(const WholeFileProgressScope&) = delete;
    WholeFileProgressScope& operator=(const WholeFileProgressScope&) = delete;

private:
    WholeFileProgress progress_;
    const WholeFileProgress* outer_;
};
