#include "StructureLoader.h"

#include "BinaryFile.h"
#include "FileContents.h"

StructureLoad LoadStructure(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    // A read handle of its own, its pages cached for this read; the target's
    // own handle is the one saving writes through.
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    source.EnableReadCache();
    const TFileContents contents = ReadFileContents(source, summary);
    return {BuildStructureTree(summary, imports, contents), BuildFileLayout(summary, source.Size())};
}
