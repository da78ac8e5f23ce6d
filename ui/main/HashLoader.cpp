#include "HashLoader.h"

#include <utility>

#include "describe/HashesText.h"
#include "io/BinaryFile.h"
#include "triage/FileContents.h"
#include "triage/ImportHash.h"

TargetHashes LoadTargetHashes(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    // A read handle of its own: the target's handle is the one saving
    // writes through.
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    source.EnableReadCache();
    TFileContents contents = ReadFileContents(source, summary);
    return {std::move(contents.Triage.Sections), HashesText(contents, ImportHash(imports))};
}
