// The file structure tree on small built images: the main nodes with their
// values, meanings and edit targets, a PE32+ layout, and long lists cut short.

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "DirectoryImages.h"
#include "PeBuilder.h"
#include "describe/RenderJson.h"
#include "describe/RenderText.h"
#include "describe/StructureTree.h"
#include "io/BinaryFile.h"
#include "io/TextUtils.h"
#include "pe/HeaderFieldTable.h"
#include "pe/Structures.h"
#include "read/Imports.h"
#include "triage/Digest.h"
#include "triage/FileContents.h"

namespace {

// Also the RVA of the section that BaseImage adds, as the relocation block sits at the very start
// of its data. If the section moves, this has to move with it.
constexpr std::uint32_t kRelocRva = 0x1000;

// One .data section at RVA 0x1000 (file 0x400): a relocation block for page
// 0x1000 at its start, the imports at 0x1800.
PeImageBuilder BaseImage(std::vector<ImportedDll> dlls, std::uint32_t sectionSize = 0x2000) {
    PeImageBuilder builder;
    // Sixteen directories of 8 bytes follow 96 bytes in PE32 and 112 in PE32+, so the two need
    // 0xE0 and 0xF0. The larger size leaves room for a test to switch the layout.
    builder.Header().SizeOfOptionalHeader = 0xF0;  // PE32+'s: the section table stays put in either layout
    // The imports start 0x800 into this data, so sectionSize has to cover that and whatever the
    // DLL list takes.
    Bytes data(sectionSize, 0);
    Put32(data, 0, 0x1000);     // page
    Put32(data, 4, 8 + 2 * 3);  // block size: three entries
    // An entry holds its type in the top four bits and the offset in the page in the other twelve:
    // 0x3010 is type 3, HIGHLOW, at 0x1000 + 0x010. The next one, 0xA020, is type 10, DIR64, at
    // 0x1020.
    Put16(data, 8, 0x3010);
    Put16(data, 10, 0xA020);
    // Type 0, the padding entry. It relocates nothing but counts as one of the block's three
    // entries.
    Put16(data, 12, 0x0000);
    builder.AddSection(".data", sectionSize, 0x1000, sectionSize, 0x400, kDataSectionFlags, data);
    builder.AddImports(0x1800, std::move(dlls));
    // Directory 5 is the base relocations; 14 is the size of the single block, 8 + 2 * 3, and has
    // to agree with the block's own size field.
    builder.SetDataDirectory(5, kRelocRva, 14);
    return builder;
}

// Returns the builder and not the bytes, so that a test can still change the headers or the layout
// before building.
PeImageBuilder SmallBuilder() {
    return BaseImage(
        {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess", 0x11A), ImportedFunction::ByOrdinal(0x12A)}}});
}

Bytes SmallImage() { return SmallBuilder().Build(); }

// The tree with every list made, as a reader scrolling through it sees it.
StructureNode Made(StructureNode node) {
    // A list that is not made yet keeps a count and a maker in More. Its rows are added to
    // Children and More is dropped, so ChildCount and Children agree afterwards. The recursion
    // comes last because a row just made can hold such a list itself, as a DLL holds its
    // functions.
    if (node.More) {
        for (std::size_t i = 0; i < node.More->Count; ++i) node.Children.push_back(node.More->Make(i));
        node.More.reset();
    }
    for (StructureNode& child : node.Children) child = Made(std::move(child));
    return node;
}

// Reads the headers first, since the imports and the other contents are found through the summary.
// The source, summary and imports are gone when this returns, yet tests call Make on the result:
// the tree's lists have to work without these locals.
StructureNode LazyTreeOf(const Bytes& image) {
    BinaryFile source;
    source.OpenBytes(image, "target.exe");
    TFileStruct summary;
    ReadPeInfo(source, summary);
    EXPECT_EQ(summary.Status, kStatusLoaded);
    TImportList imports;
    std::int32_t count = 0;
    EXPECT_TRUE(ReadImports(source, summary, imports, count).ok());
    return BuildStructureTree(summary, imports, ReadFileContents(source, summary));
}

// For tests that look nodes up by path. Those that check when rows are made, or that hold very
// many of them, use LazyTreeOf.
StructureNode TreeOf(const Bytes& image) { return Made(LazyTreeOf(image)); }

// The first node along a path of names ("Optional Header/Subsystem"); nullptr for none.
const StructureNode* Find(const StructureNode& root, std::string_view path) {
    // Walks one name at a time through Children only, so rows still waiting in More are not found.
    // An empty path gives the root. The pointer returned is into root and lasts no longer than it.
    // A name that contains a slash, such as a section called /4, cannot be reached this way.
    const StructureNode* node = &root;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const StructureNode* next = nullptr;
        for (const StructureNode& child : node->Children) {
            // Siblings may share a name, as relocation pages do; the first one wins.
            if (child.Name == name) {
                next = &child;
                break;
            }
        }
        if (next == nullptr) return nullptr;
        node = next;
        // Without a slash this was the last name, and the emptied path ends the loop. Adding 1 to
        // npos would wrap to 0 and look for the same name again.
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return node;
}

// The name has to be one that the field table knows, because the lookup's result is dereferenced
// unchecked. The target is the field's index in that table.
StructureEditTarget FieldTarget(std::string_view setName) {
    return {StructureEditTarget::Kind::HeaderField, IndexOfField(*FieldBySetName(setName))};
}

struct NodeCase {
    const char* path;
    const char* value;
    const char* decoded;
    // An empty {} stands for a node that has no edit target.
    StructureEditTarget edit;
};

// The node at path, having checked that it is there with this value and
// meaning; nullptr when it is not there.
const StructureNode* ExpectNode(const StructureNode& root, std::string_view path, std::string_view value,
                                std::string_view decoded) {
    // The missing node is reported here and null handed back, as a fatal assertion is not possible
    // in a function with a result. Callers skip their further checks on null and go on to the next
    // case.
    const StructureNode* node = Find(root, path);
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return nullptr;
    EXPECT_EQ(node->Value, value);
    EXPECT_EQ(node->Decoded, decoded);
    return node;
}

// Checks the edit target on top of value and meaning; ExpectFields checks the place in the file
// instead.
void ExpectNodes(const StructureNode& root, std::initializer_list<NodeCase> cases) {
    for (const NodeCase& expected : cases) {
        SCOPED_TRACE(expected.path);
        if (const StructureNode* node = ExpectNode(root, expected.path, expected.value, expected.decoded)) {
            EXPECT_EQ(node->Edit, expected.edit);
        }
    }
}

TEST(StructureTree, ShowsEveryPartWithItsValueMeaningAndEditTarget) {
    const StructureNode root = TreeOf(SmallImage());
    using Kind = StructureEditTarget::Kind;
    // The import addresses follow from the builder's layout: one descriptor of 20 bytes and an
    // empty one after 0x1800 put the address table at 0x1828, and a PE32 slot of 4 bytes puts the
    // second function at 0x182C. The ordinal 0x12A shows as 298. The security directory's first
    // field is called a file offset, unlike the other directories' RVA.
    ExpectNodes(
        root,
        {
            {"File Header/Machine", "014C", "i386", FieldTarget("Machine")},
            {"File Header/Time Date Stamp", "5F5E1000", "2020-09-13 12:26:40 UTC", FieldTarget("TimeDateStamp")},
            {"File Header/Characteristics", "0102", "EXECUTABLE_IMAGE | 32BIT_MACHINE", FieldTarget("Characteristics")},
            {"File Header/Number Of Sections", "0001", "", FieldTarget("NumberOfSections")},
            {"Optional Header/Subsystem", "0002", "Windows GUI", FieldTarget("Subsystem")},
            {"Optional Header/Major Linker Version", "02", "", FieldTarget("MajorLinkerVersion")},
            {"Optional Header/Image Base", "00400000", "", FieldTarget("ImageBase")},
            {"Optional Header/Base Of Data", "00002000", "", FieldTarget("BaseOfData")},
            {"Optional Header/Dll Characteristics", "0000", "", FieldTarget("DllCharacteristics")},
            {"Data Directories/Import", "", "in .data", {}},
            {"Data Directories/Import/RVA", "00001800", "", {Kind::DirectoryRva, 1}},
            {"Data Directories/Base Reloc/Size", "0000000E", "", {Kind::DirectorySize, 5}},
            {"Data Directories/Security/File Offset", "00000000", "", {Kind::DirectoryRva, 4}},
            {"Data Directories/Reserved/Size", "00000000", "", {Kind::DirectorySize, 15}},
            {"Sections/.data/Raw Offset", "00000400", "", {}},
            {"Imports", "", "1 DLLs", {}},
            {"Imports/KERNEL32.dll", "", "2 functions", {}},
            {"Imports/KERNEL32.dll/ExitProcess", "", "hint 011A, IAT 00001828", {}},
            {"Imports/KERNEL32.dll/Ordinal", "012A", "298, IAT 0000182C", {}},
            {"Exports", "", "none", {}},
            {"Base Relocations", "", "1 blocks, 3 entries", {}},
            {"Base Relocations/Page", "00001000", "3 entries", {}},
            {"Base Relocations/Page/HIGHLOW", "3010", "RVA 00001010", {}},
            {"Base Relocations/Page/DIR64", "A020", "RVA 00001020", {}},
            {"Overlay", "", "none", {}},
            {"Checksum/Stored", "00000000", "", {}},
        });
    // A directory that is all zero still has its node, so the count is the full sixteen.
    EXPECT_EQ(Find(root, "Data Directories")->Children.size(), 16u);
    // Every header field of the PE32 layout once, no more.
    EXPECT_EQ(Find(root, "File Header")->Children.size() + Find(root, "Optional Header")->Children.size(),
              kHeaderFields.size());
    // The stored 0 is compared with the computed checksum like any other value, and so it differs.
    EXPECT_EQ(Find(root, "Checksum")->Decoded, "differs") << "a linker-less image stores 0";
}

TEST(StructureTree, Pe32PlusShowsItsOwnLayout) {
    PeImageBuilder builder = SmallBuilder();
    // This base does not fit in 32 bits, so the value shows only if the field is read as a
    // quadword. The section table does not move, thanks to the optional header size set in
    // BaseImage.
    builder.Pe32Plus(0x140000000);
    // The high dword is 0x1000 and the low one 0x100000. As neither is zero, reading just one
    // half, or the two swapped, gives another text.
    builder.Header().SizeOfStackReserve = 0x0000100000100000;
    const StructureNode root = TreeOf(builder.Build());
    ExpectNodes(
        root, {
                  {"Optional Header", "", "PE32+", {}},
                  {"Optional Header/Image Base", "0000000140000000", "", FieldTarget("ImageBase")},
                  // Both dwords of the reserve set: read as one quadword.
                  {"Optional Header/Size Of Stack Reserve", "0000100000100000", "", FieldTarget("SizeOfStackReserve")},
                  {"Optional Header/Number Of Rva And Sizes", "00000010", "", FieldTarget("NumberOfRvaAndSizes")},
                  {"Data Directories/Import/RVA", "00001800", "", {StructureEditTarget::Kind::DirectoryRva, 1}},
              });
    EXPECT_EQ(Find(root, "Optional Header/Base Of Data"), nullptr) << "PE32+ has no Base Of Data";
}

// Uses the lazy tree, as making the rows first would hide what is tested: that the tree is built
// without them, while the count and any single row can be had at once.
TEST(StructureTree, LongListsAreWholeAndMadeWhenLookedAt) {
    constexpr std::size_t kFunctions = 5000;
    std::vector<ImportedFunction> functions;
    for (std::size_t i = 0; i < kFunctions; ++i) functions.push_back(ImportedFunction::ByName("F" + std::to_string(i)));
    // With 4 bytes for an address slot and up to 8 for a hint and name, 5000 functions take up to
    // 60,000 bytes. The default section of 0x2000 is too small for that, hence 0x20000.
    const StructureNode lazy = LazyTreeOf(BaseImage({{"big.dll", functions}}, 0x20000).Build());
    const StructureNode* imports = Find(lazy, "Imports");
    ASSERT_NE(imports, nullptr);
    EXPECT_TRUE(imports->Children.empty()) << "the DLLs are made when first looked at";
    // ChildCount includes rows not made yet, which is why it gives 1 where Children is empty.
    ASSERT_EQ(imports->ChildCount(), 1u);

    const StructureNode dll = imports->More->Make(0);
    EXPECT_EQ(dll.Name, "big.dll");
    EXPECT_EQ(dll.Decoded, std::to_string(kFunctions) + " functions");
    // Has to hold before the count is read through it on the next line.
    ASSERT_TRUE(dll.More);
    ASSERT_EQ(dll.More->Count, kFunctions) << "no cap on a list";
    EXPECT_EQ(dll.More->Make(0).Name, "F0");
    // Asks for the last row without those before it, so a row's content has to come from its index
    // alone.
    EXPECT_EQ(dll.More->Make(kFunctions - 1).Name, "F" + std::to_string(kFunctions - 1));
}

// The most sections a file header counts, each its own page in memory over
// one shared block of raw data: the rows are made when they are looked at
// (a stored row costs some kilobytes), and the JSON still lists every one.
TEST(StructureTree, AFullSectionTableIsMadeRowByRow) {
    // The largest value of the 16-bit section count.
    constexpr std::size_t kSections = 0xFFFF;
    PeImageBuilder builder;
    builder.Header().NumberOfSections = kSections;
    Bytes image = builder.Build();
    // The offset of the header after the last one is the end of the table, about 2.6 MB into the
    // file. Rounding it up to a multiple of 0x200 keeps the shared data clear of the headers and
    // aligned.
    const std::size_t data = (SectionHeaderOffset(image, kSections) + 0x1FF) / 0x200 * 0x200;
    const auto nameOf = [](std::size_t i) { return "s" + std::to_string(i); };
    // The last section starts at 0x1000 * 0xFFFF = 0xFFFF000, so the addresses still fit in 32
    // bits, and the longest name, s65534, fits in the 8 bytes of the name field.
    for (std::size_t i = 0; i < kSections; ++i) {
        SetSectionFields(image, i,
                         {{"name", SectionNameValue(nameOf(i))},
                          {"vSize", 0x1000},
                          {"vOffset", 0x1000 * (i + 1)},
                          {"rSize", 0x200},
                          {"rOffset", data}});
    }
    // The block is 0 to 255 twice over, so its digest differs from that of a block of zeros.
    for (std::size_t i = 0; i < 0x200; ++i) Put8(image, data + i, static_cast<std::uint8_t>(i));

    // Made would build all 65,535 rows here, the very cost this test shows to be avoided.
    const StructureNode tree = LazyTreeOf(image);
    const StructureNode* sections = ChildByKey(tree, "sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_TRUE(sections->Children.empty()) << "no row is made with the tree";
    ASSERT_TRUE(sections->More);
    ASSERT_EQ(sections->More->Count, kSections);
    ASSERT_TRUE(sections->More->NameOf) << "a search reads the names without making the rows";
    EXPECT_EQ(sections->More->NameOf(kSections - 1), nameOf(kSections - 1));
    const StructureNode last = sections->More->Make(kSections - 1);
    EXPECT_EQ(last.Name, nameOf(kSections - 1));
    ASSERT_NE(ChildByKey(last, "vOffset"), nullptr);
    // Row i has the address 0x1000 * (i + 1), which for the last row is 0x1000 * kSections.
    EXPECT_EQ(ChildByKey(last, "vOffset")->Number, 0x1000u * kSections);
    EXPECT_NE(ChildByKey(last, "md5"), nullptr);

    // The JSON goes through the lazy list itself, so it is complete although no row was made in
    // the tree before.
    const nlohmann::ordered_json json = DescribedJson(*sections);
    ASSERT_EQ(json.size(), kSections);
    // The first, a middle and the last row stand for the rest.
    for (const std::size_t i : {std::size_t{0}, kSections / 2, kSections - 1}) {
        EXPECT_EQ(json[i]["name"], nameOf(i));
        EXPECT_EQ(json[i]["rOffset"], data);
    }
    // The digest is worked out here from the image's own bytes, not taken from the tree. All the
    // sections name the same block, so one row is enough.
    EXPECT_EQ(json[0]["md5"], DigestHex(DigestKind::Md5, std::span(image).subspan(data, 0x200)).value_or(""));
}

TEST(StructureTree, FieldsPastTheEndOfACutFileHaveNoValue) {
    // Size Of Code is followed by Size Of Initialized Data; Subsystem lies
    // further on.
    const Bytes whole = SmallImage();
    // Looked up in the whole image, so that the cut can be placed relative to the field.
    const std::size_t sizeOfCode = HeaderFieldOffset(whole, "SizeOfCode");
    struct Case {
        const char* name;
        std::size_t kept;  // bytes of Size Of Code the file still holds
        const char* sizeOfCode;
        const char* sizeOfInitializedData;
    };
    // With 4 bytes kept, the file ends exactly behind the field and its value counts. With 2, half
    // a field is no value, and the text says so instead of showing the half that is there.
    const Case cases[] = {
        {"cut right after Size Of Code", 4, "00000000", "past the end of the file"},
        {"cut inside Size Of Code", 2, "past the end of the file", "past the end of the file"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cut falls inside the optional header, and LazyTreeOf still expects the file to load.
        // The edit targets stay the same for the fields that have no value.
        const Bytes image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(sizeOfCode + testCase.kept));
        const StructureNode root = TreeOf(image);
        ExpectNodes(root, {
                              {"File Header/Machine", "014C", "i386", FieldTarget("Machine")},
                              {"Optional Header/Size Of Code", testCase.sizeOfCode, "", FieldTarget("SizeOfCode")},
                              {"Optional Header/Size Of Initialized Data", testCase.sizeOfInitializedData, "",
                               FieldTarget("SizeOfInitializedData")},
                              // Not "Unknown", the meaning of a 0.
                              {"Optional Header/Subsystem", "past the end of the file", "", FieldTarget("Subsystem")},
                          });
    }
}

TEST(StructureTree, WarningsComeFirstOneNodeEachAndOnlyWhenThereAreAny) {
    PeImageBuilder plain;
    plain.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    // The node is only compared with nullptr: the temporary tree ends with this statement, so a
    // pointer into it could not be kept.
    EXPECT_EQ(Find(TreeOf(plain.Build()), "Warnings"), nullptr);

    // The builder's imports have no lookup table: the names come from the
    // import address table, as the loader would take them.
    const StructureNode root = TreeOf(SmallImage());
    ASSERT_FALSE(root.Children.empty());
    // Taking the front child and not searching by name is what checks that the warnings come
    // first.
    const StructureNode& warnings = root.Children.front();
    EXPECT_EQ(warnings.Name, "Warnings");
    ASSERT_EQ(warnings.Children.size(), 1u);
    EXPECT_EQ(warnings.Decoded, "1");
    EXPECT_EQ(warnings.Children[0].Name, "Warning");
    EXPECT_NE(warnings.Children[0].Decoded.find("The functions of KERNEL32.dll are read from its import address table"),
              std::string::npos)
        << warnings.Children[0].Decoded;
}

TEST(StructureTree, WarningsListTheImportsThenTheOtherReadersEachSentenceOnce) {
    // No image is needed: the warnings are put in by hand, beside a default summary, so that
    // nothing else adds to them.
    TImportList imports;
    imports.Warnings.Add("Imports first.");
    imports.Warnings.Add("Shared.");
    TFileContents contents;
    contents.Warnings.Add("Shared.");
    // The hex escape stops before the n, which is no hex digit, so this is the byte 1 followed by
    // next. The tree shows that byte as a dot.
    contents.Warnings.Add("Contents\x01next.");
    const StructureNode root = BuildStructureTree(TFileStruct{}, imports, contents);
    const StructureNode* warnings = Find(root, "Warnings");
    ASSERT_NE(warnings, nullptr);
    // Four sentences went in and one of them twice, which leaves three. The list checked below
    // shows that the repeated one keeps its first place.
    EXPECT_EQ(warnings->Decoded, "3");
    std::vector<std::string> shown;
    for (const StructureNode& warning : warnings->Children) shown.push_back(warning.Decoded);
    EXPECT_EQ(shown, (std::vector<std::string>{"Imports first.", "Shared.", "Contents.next."}));
}

TEST(StructureTree, ASectionMappedByALoaderRuleIsWarnedOfOnce) {
    // Raw data at 0x410: the loader reads it from 0x400. The imports and the
    // other directories are read through readers of their own, and both meet it.
    PeImageBuilder builder = BaseImage({{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess", 0x11A)}}});
    Bytes image = builder.Build();
    // Only the header changes; the data stays at 0x400. Since 0x410 rounded down to a multiple of
    // 0x200 is 0x400, the imports are still found where they were built.
    SetSectionFields(image, 0, {{"rOffset", 0x410}});
    const StructureNode root = TreeOf(image);
    const StructureNode* warnings = Find(root, "Warnings");
    ASSERT_NE(warnings, nullptr);
    std::size_t rawData = 0;
    for (const StructureNode& warning : warnings->Children) {
        // Counts only warnings that name the rounded offset, because the image has others, such as
        // the one about the missing lookup table.
        if (warning.Decoded.find("0x400") != std::string::npos) ++rawData;
    }
    EXPECT_EQ(rawData, 1u);
}

// A field node's value and meaning, and the bytes of the file it came from.
struct FieldCase {
    // Strings and not pointers, as some expected texts are put together while the test runs.
    std::string path;
    std::string value;
    std::string decoded;
    // Offset and size are both 0 for a field that the file does not hold.
    std::uint64_t offset;
    std::uint64_t size;
};

// A path in absent must lead to no node at all, which is different from a node whose value says
// that it lies past the end.
void ExpectFields(const StructureNode& root, const std::vector<FieldCase>& cases,
                  const std::vector<std::string>& absent = {}) {
    for (const FieldCase& expected : cases) {
        SCOPED_TRACE(expected.path);
        const StructureNode* node = ExpectNode(root, expected.path, expected.value, expected.decoded);
        if (node == nullptr) continue;
        EXPECT_EQ(node->Offset, expected.offset);
        EXPECT_EQ(node->Size, expected.size);
    }
    for (const std::string& path : absent) EXPECT_EQ(Find(root, path), nullptr) << path;
}

TEST(StructureTree, ShowsEveryDosAndSectionHeaderFieldWithItsBytes) {
    Bytes image = SmallImage();
    // The odd values tell neighbours apart. The reserved words start at 0x1C and 0x28, so the
    // fourth of the first group lies at 0x1C + 2 * 3 = 0x22 and the tenth of the second at 0x28 +
    // 2 * 9 = 0x3A.
    PutFields(image, 0, kDosHeaderFields, false, {{"e_cblp", 0x90}, {"e_res_3", 0x1234}, {"e_res2_9", 0xBEEF}});
    // Fields that are normally zero in an image get values here, so a row that reads the wrong
    // bytes cannot pass by showing zeros.
    SetSectionFields(image, 0, {{"pointerToRelocations", 0x1234}, {"numberOfLinenumbers", 7}});
    const std::size_t pe = PeOffsetOf(image);
    const std::size_t header = SectionHeaderOffset(image, 0);
    const StructureNode root = TreeOf(image);
    // Section offsets count from the 40-byte header: the address at 12, the relocation pointer at
    // 24, the line number count at 34 and the flags in the last four bytes.
    ExpectFields(root,
                 {
                     {"DOS Header", "", "", 0, 0x40},
                     {"DOS Header/Magic", "5A4D", "", 0, 2},
                     {"DOS Header/Bytes On Last Page", "0090", "144", 2, 2},
                     {"DOS Header/Reserved [3]", "1234", "", 0x22, 2},
                     {"DOS Header/OEM Identifier", "0000", "", 0x24, 2},
                     // The last word of e_res2, right before e_lfanew.
                     {"DOS Header/Reserved 2 [9]", "BEEF", "", 0x3A, 2},
                     {"DOS Header/PE Header Offset", HexText(static_cast<std::uint32_t>(pe), 8), "", 0x3C, 4},
                     {"Sections/.data", "", "", header, 40},
                     {"Sections/.data/Virtual Offset", "00001000", "", header + 12, 4},
                     {"Sections/.data/Pointer To Relocations", "00001234", "", header + 24, 4},
                     {"Sections/.data/Number Of Line Numbers", "0007", "7", header + 34, 2},
                     {"Sections/.data/Flags", "C0000040", SectionFlagNames(kDataSectionFlags), header + 36, 4},
                 },
                 // The name is the entry's own label, not a number.
                 {"Sections/.data/Name"});
    // Together with the paths above, this catches a field listed twice or left out.
    EXPECT_EQ(Find(root, "DOS Header")->Children.size(), kDosHeaderFields.size());
}

TEST(StructureTree, ASectionHeaderCutByTheFileEndHasNoValueForTheRest) {
    const Bytes whole = SmallImage();
    const std::size_t header = SectionHeaderOffset(whole, 0);
    // With 30 of the header's 40 bytes kept, the relocation pointer at 24 to 27 is whole, the line
    // number pointer at 28 to 31 is cut in half, and the flags at 36 are gone. The last two are
    // reported alike.
    const Bytes image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(header + 30));
    const std::string past(kFieldPastEndText);
    ExpectFields(TreeOf(image), {
                                    {"Sections/.data/Pointer To Relocations", "00000000", "", header + 24, 4},
                                    {"Sections/.data/Pointer To Line Numbers", past, "", 0, 0},
                                    {"Sections/.data/Flags", past, "", 0, 0},
                                });
}

TEST(StructureTree, LoadConfigShowsTheFieldsItsSizeAndTheFileHold) {
    constexpr std::uint32_t kRva = 0x1000;
    // Belongs to kRva: the section below maps one to the other, so the structure's field offsets
    // can be added to either.
    constexpr std::size_t kAt = 0x400;  // its file offset
    struct Case {
        const char* name;
        bool wide;
        // Goes both into the structure's own size field and into the directory entry.
        std::uint32_t size;
        std::size_t fileBytes;  // of the structure the file holds; 0: all
        std::vector<FieldCase> fields;
        std::vector<std::string> absent;
        // Whether a Note node is expected. It is there when the file ends before the declared size
        // does, not when the structure is simply a short one.
        bool incomplete;
    };
    const std::string past(kFieldPastEndText);
    // Two limits act differently. The declared size decides which nodes exist: 0x5C ends right
    // after the guard flags at 88, and 0x5E adds only the two bytes at 92. The file's end leaves
    // the nodes but takes their values: with 0x100 bytes there, the metadata pointer at 256 is the
    // first one without. The whole sizes, 0xC4 and 0x148, end with the last field, at 192 + 4 and
    // 320 + 8.
    const std::vector<Case> cases{
        {"PE32 up to Guard Flags",
         false,
         0x5C,
         0,
         {{"Load Config/Guard Flags", "00010500", "", kAt + 88, 4}},
         {"Load Config/Code Integrity Flags"},
         false},
        {"PE32 cut inside the code integrity",
         false,
         0x5E,
         0,
         {{"Load Config/Code Integrity Flags", "0000", "", kAt + 92, 2}},
         {"Load Config/Code Integrity Catalog"},
         false},
        {"PE32 whole",
         false,
         0xC4,
         0,
         {{"Load Config/Volatile Metadata Pointer", "00405000", "", kAt + 160, 4},
          {"Load Config/Guard EH Continuation Count", "00000005", "5", kAt + 168, 4},
          {"Load Config/UMA Function Pointers", "00000000", "", kAt + 192, 4}},
         {},
         false},
        {"PE32+ whole",
         true,
         0x148,
         0,
         {{"Load Config/Security Cookie", "0000000140003000", "", kAt + 88, 8},
          {"Load Config/Process Heap Flags", "00000000", "", kAt + 72, 4},
          {"Load Config/Volatile Metadata Pointer", "0000000140005000", "", kAt + 256, 8},
          {"Load Config/Guard EH Continuation Count", "0000000000000005", "5", kAt + 272, 8},
          {"Load Config/UMA Function Pointers", "0000000000000000", "", kAt + 320, 8}},
         {},
         false},
        {"PE32+ cut by the file end",
         true,
         0x148,
         0x100,
         {{"Load Config/Security Cookie", "0000000140003000", "", kAt + 88, 8},
          {"Load Config/Volatile Metadata Pointer", past, "", 0, 0},
          {"Load Config/UMA Function Pointers", past, "", 0, 0}},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeImageBuilder builder;
        if (c.wide) builder.Pe32Plus(0x140000000);
        // Large enough for the longest structure used here, 0x148 bytes.
        Bytes data(0x200, 0);
        const std::uint64_t base = c.wide ? 0x140000000 : 0x400000;
        // The fields are written in full whatever size is declared, so a field missing from the
        // tree is missing because of the size and not for want of data.
        PutFields(data, 0, kLoadConfigFields, c.wide,
                  {{"size", c.size},
                   {"securityCookie", base + 0x3000},
                   {"guardFlags", 0x10500},
                   {"volatileMetadataPointer", base + 0x5000},
                   {"guardEHContinuationCount", 5}});
        builder.AddSection(".data", 0x1000, kRva, 0x200, kAt, kDataSectionFlags, data);
        // Directory 10 is the load configuration.
        builder.SetDataDirectory(10, kRva, c.size);
        Bytes image = builder.Build();
        // Done after building, so the headers still promise a full section of 0x200 bytes while
        // the file ends inside it.
        if (c.fileBytes != 0) image.resize(kAt + c.fileBytes);
        const StructureNode root = TreeOf(image);
        ExpectFields(root, c.fields, c.absent);
        const StructureNode* group = Find(root, "Load Config");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(Find(*group, "Note") != nullptr, c.incomplete);
    }
}

TEST(StructureTree, ResourcesShowTheirRootDirectory) {
    Bytes image = LongResourceNameImage(4);
    // The resource tree begins at the section's start, so the root directory's fields lie at fixed
    // distances from here: the time stamp at 4, the major version at 8 and the count of id entries
    // at 14.
    const std::size_t root = DataOffsetOf(0x1000);
    // Sets two fields only; the entry counts stay as the image was made, which is where the single
    // id entry comes from.
    PutFields(image, root, kResourceDirectoryFields, false, {{"timeDateStamp", 0x5F5E1000}, {"majorVersion", 4}});
    ExpectFields(TreeOf(image),
                 {
                     {"Resources/Root Directory/Time Date Stamp", "5F5E1000", "2020-09-13 12:26:40 UTC", root + 4, 4},
                     {"Resources/Root Directory/Major Version", "0004", "", root + 8, 2},
                     {"Resources/Root Directory/Number Of Id Entries", "0001", "1", root + 14, 2},
                 });
}

TEST(StructureTree, DecodesPendingValuesAsTheLoadedOnes) {
    const HeaderField& dllFlags = *FieldBySetName("DllCharacteristics");
    // 0x8140 is 0x0040 + 0x0100 + 0x8000, and the names follow in that order, lowest bit first.
    EXPECT_EQ(DecodedFieldText(dllFlags, 0x8140), "DYNAMIC_BASE | NX_COMPAT | TERMINAL_SERVER_AWARE");
    // A plain number has no meaning beyond its value, so the text is empty.
    EXPECT_EQ(DecodedFieldText(*FieldBySetName("MajorImageVersion"), 5), "");
    TFileStruct pe32Plus;
    // The magic alone selects the layout. It makes the image base 8 bytes wide, hence sixteen
    // digits, while the linker version is one byte and keeps two.
    pe32Plus.Magic = 0x20B;
    EXPECT_EQ(FieldValueText(*FieldBySetName("ImageBase"), pe32Plus, 0x1234), "0000000000001234");
    EXPECT_EQ(FieldValueText(*FieldBySetName("MinorLinkerVersion"), pe32Plus, 0xA), "0A");
}

}  // namespace

TEST(StructureTree, NamesFromTheFileReadOneCharacterPerByte) {
    // A section named with a Latin-1 byte and a control byte, as the main
    // window shows it: "é" (0xE9) in UTF-8, the control byte as a dot.
    PeImageBuilder builder;
    // Both hex escapes end where intended: x is no hex digit and the second is followed by the end
    // of the string. The name is five bytes long and fits the header's field.
    builder.AddSection(std::string(".t\xE9x\x01"), 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    const StructureNode root = TreeOf(builder.Build());
    // One byte of the file becomes two in the tree's UTF-8, so the path has to be written in that
    // form.
    EXPECT_NE(Find(root, "Sections/.t\xC3\xA9x."), nullptr);
}

// The text and JSON list relocation entries up to a cap and say how many
// they left out; the tree keeps every one.
TEST(StructureTree, RelocationEntriesAreListedUpToACapOutsideTheTree) {
    // The cap counts entries over all blocks, not per block: 16,382 in the first block leave room
    // for just two of the eight in the second.
    constexpr std::uint32_t kListed = 1u << 14;
    constexpr std::uint32_t kFirst = kListed - 2;  // the second block's first two entries are listed
    constexpr std::uint32_t kSecond = 8;
    constexpr std::uint32_t kTableSize = 8 + 2 * kFirst + 8 + 2 * kSecond;
    // The table takes 0x801C bytes, which rounds up to a section of 0x9000.
    constexpr std::uint32_t kSectionSize = (kTableSize + 0xFFF) & ~0xFFFu;
    Bytes data(kSectionSize, 0);
    Put32(data, 0, 0x1000);
    Put32(data, 4, 8 + 2 * kFirst);
    // Filler of type 3, all at offset 0 of the page; only their number matters.
    for (std::uint32_t i = 0; i < kFirst; ++i) Put16(data, 8 + 2 * i, 0x3000);
    const std::uint32_t second = 8 + 2 * kFirst;
    Put32(data, second, 0x2000);
    Put32(data, second + 4, 8 + 2 * kSecond);
    // The offsets rise by 8, so the entries read A000, A008, A010 and so on, and the checks below
    // can tell exactly where the listing stopped.
    for (std::uint32_t i = 0; i < kSecond; ++i)
        Put16(data, second + 8 + 2 * i, static_cast<std::uint16_t>(0xA000 + 8 * i));
    PeImageBuilder builder;
    builder.AddSection(".reloc", kSectionSize, 0x1000, kSectionSize, 0x400, kDataSectionFlags, data);
    builder.SetDataDirectory(5, 0x1000, kTableSize);
    const StructureNode tree = LazyTreeOf(builder.Build());
    const StructureNode* relocations = ChildByKey(tree, "relocations");
    ASSERT_NE(relocations, nullptr);

    ASSERT_EQ(relocations->ChildCount(), 2u);
    // The cap belongs to the JSON and the text, so the second block's list still counts all eight.
    EXPECT_EQ(relocations->More->Make(1).More->Count, kSecond) << "the tree lists every entry";

    const nlohmann::ordered_json json = DescribedJson(*relocations);
    EXPECT_EQ(json["entries"], kFirst + kSecond);
    // The totals cover the whole table, so listed and unlisted add up: 16,384 + 6 = 16,390.
    EXPECT_EQ(json["unlistedEntries"], kSecond - 2);
    ASSERT_EQ(json["pages"].size(), 2u);
    // A page that is cut still gives its true count next to the two entries it lists.
    EXPECT_EQ(json["pages"][1]["entryCount"], kSecond);
    ASSERT_EQ(json["pages"][1]["entries"].size(), 2u);
    EXPECT_EQ(json["pages"][1]["entries"][1],
              (nlohmann::ordered_json{{"type", 10}, {"typeName", "DIR64"}, {"rva", 0x2008}}));

    const std::string text = DescribedText(*relocations);
    EXPECT_NE(text.find("Note: the first 16384 of 16390 entries are listed here"), std::string::npos);
    EXPECT_NE(text.find("        DIR64  A008  RVA 00002008\n"), std::string::npos);
    // A010 would be the second block's third entry, the first one over the cap.
    EXPECT_EQ(text.find("A010"), std::string::npos) << "no entry past the cap";
}

// A section name "/4" is read from the COFF string table after the symbol
// table, as objdump shows it; a name the table does not hold whole stays as it is.
TEST(StructureTree, LongSectionNamesComeFromTheStringTable) {
    PeImageBuilder builder;
    std::uint32_t n = 0;
    // Offsets in the string table as decimal text: 4 is a whole string, 99 lies past the table and
    // 16 starts a string that does not end in it. The last two names are not such references, one
    // for its trailing letter and one for having no slash.
    for (const char* name : {"/4", "/99", "/16", "/4x", ".text"}) {
        builder.AddSection(name, 0x200, 0x1000 + 0x1000 * n, 0x200, 0x400 + 0x200 * n, kDataSectionFlags);
        ++n;
    }
    Bytes image = builder.Build();
    const std::size_t symbols = image.size();
    SetHeaderField(image, "PointerToSymbolTable", symbols);
    SetHeaderField(image, "NumberOfSymbols", 1);
    // A COFF symbol takes 18 bytes and the string table follows the last one directly, so the
    // symbol count of 1 decides where the names are looked for.
    const std::size_t strings = symbols + 18;
    // The size of 19 includes its own four bytes, which is why the first string has the offset 4.
    // With its ending zero it takes 12 bytes, and the next one starts at 16.
    Put32(image, strings, 4 + 12 + 3);  // ".debug_info" and a last string with no end
    PutCString(image, strings + 4, ".debug_info");
    PutString(image, strings + 16, "abc");
    // These bytes follow the unfinished abc directly. A reader that looked for the end of the
    // string beyond the table's size would take them into the name.
    Put32(image, strings + 19, 0x6F6F6F6F);  // past the table: not part of the last name

    // The tree is a temporary, but it lasts until the end of this statement, by which time the
    // JSON has been made from it.
    const nlohmann::ordered_json sections = DescribedJson(*ChildByKey(TreeOf(image), "sections"));
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[0]["name"], "/4") << "the raw name stays beside the long one";
    EXPECT_EQ(sections[0]["longName"], ".debug_info");
    for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(sections[i]["longName"].is_null()) << sections[i]["name"];

    // Kept in a variable this time, because the reference taken next points into it.
    const StructureNode tree = TreeOf(image);
    const StructureNode& first = ChildByKey(tree, "sections")->Children[0];
    EXPECT_EQ(first.Name, "/4");
    EXPECT_EQ(first.Decoded, ".debug_info");

    // A symbol table past the end of the file names nothing.
    SetHeaderField(image, "PointerToSymbolTable", image.size() + 100);
    EXPECT_TRUE(DescribedJson(*ChildByKey(TreeOf(image), "sections"))[0]["longName"].is_null());
}
