#include "StructureLoader.h"

#include "io/BinaryFile.h"
#include "triage/FileContents.h"

namespace {

StructureLoad Load(const std::string& path, const TFileStruct& summary, const TImportList& imports,
                   WholeFilePass pass) {
    // A read handle of its own, its pages cached for this read; the target's
    // own handle is the one saving writes through.
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    source.EnableReadCache();
    FileLayoutMap layout = BuildFileLayout(summary, source.Size());
    return {BuildStructureTree(summary, imports, ReadFileContents(source, summary, pass)), std::move(layout)};
}

}  // namespace

StructureLoad LoadStructure(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    return Load(path, summary, imports, WholeFilePass::Read);
}

StructureLoad LoadStructureFirst(const std::string& path, const TFileStruct& summary, const TImportList& imports) {
    return Load(path, summary, imports, WholeFilePass::Later);
}
