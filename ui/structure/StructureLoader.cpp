#include "StructureLoader.h"

#include "BinaryFile.h"
#include "FileContents.h"

namespace {

StructureLoad Load(const std::string& path, const TFileStruct& summary, const TImportList& imports,
                   WholeFilePass pass) {
    // A read handle of its own, its pages cached for this read; the target's
    // own handle is the one saving writes through.
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    source.EnableReadCache();
    const TFileContents contents = ReadFileContents(source, summary, pass);
    return {BuildStructureTree(summary, imports, contents), BuildFileLayout(summary, source.Size())};
}

}  // namespace

StructureLoad LoadStructure(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    return Load(path, summary, imports, WholeFilePass::Read);
}

StructureLoad LoadStructureFirst(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    return Load(path, summary, imports, WholeFilePass::Later);
}
