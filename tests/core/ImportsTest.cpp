// ReadImports: DLLs and their FirstThunk lists, by name and by ordinal, and
// the directories of damaged and hostile files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OpenHandles.h"
#include "PeBuilder.h"
#include "describe/Report.h"
#include "io/BinaryFile.h"
#include "io/ByteAccess.h"
#include "pe/PeSummary.h"
#include "read/Imports.h"

namespace {

// Builds PE images in memory, damages chosen fields, and checks what ReadImports returns for them.
// Tests either write the image to a temporary file and read it by path, or hand over an open
// source with the summary ReadPeInfo filled from it beforehand. A walk that meets damage or a cap
// still succeeds and reports through Truncated, Reason and the warnings, while a failure status is
// for a source that cannot be opened or is no PE file. Finished images are patched by file offset,
// so the RVA and offset of .idata must stay in step with the builder.
constexpr std::uint32_t kIdataRva = 0x2000;
// An RVA in .idata turns into a file offset by subtracting 0x2000 and adding 0x600, so RVA 0x2400
// is byte 0xA00. Tests that patch lists or descriptors rely on this.
constexpr std::uint32_t kIdataOffset = 0x600;

// .text, then .idata (the last section, so bounded by its own size).
PeImageBuilder BuilderWithIdata(std::uint32_t idataSize = 0x1000) {
    // .text's raw data ends at 0x400 + 0x200 = 0x600, just where .idata's begins. The size goes in
    // as both virtual and raw size, so .idata has no zero-filled tail, and tests with longer lists
    // pass a larger one to make room.
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".idata", idataSize, kIdataRva, idataSize, kIdataOffset, kDataSectionFlags);
    return builder;
}

// The kind of a read's failure; nullopt for a read that worked.
std::optional<FailureKind> FailureOf(const Status& status) {
    if (status) return std::nullopt;
    return status.error().Kind;
}

// What one read gave. The count starts at -1, which no successful read gives, so a read that fails
// and leaves it alone cannot pass for one that found no DLLs.
struct ImportRead {
    std::optional<FailureKind> failure;
    TImportList list;
    std::int32_t count = -1;
};

ImportRead ReadImportsOf(const Bytes& image) {
    const TempFile target = WriteTempFile(image);
    ImportRead read;
    read.failure = FailureOf(ReadImports(target.Path, read.list, read.count));
    return read;
}

// The same read from the bytes in memory (named path), the way a load reads
// them; summary gets what the summary reader found.
ImportRead ReadImportsFromMemory(const Bytes& image, const std::string& path, TFileStruct& summary) {
    // One source serves both readers, and the summary has to be filled before ReadImports, which
    // takes it as input and fails with CannotOpen when it was never read.
    BinaryFile memory;
    memory.OpenBytes(image, path);
    ReadPeInfo(memory, summary);
    ImportRead read;
    read.failure = FailureOf(ReadImports(memory, summary, read.list, read.count));
    return read;
}

std::vector<std::string> DllNames(const TImportList& list) {
    std::vector<std::string> names;
    for (const DLLStruct& dll : list.Dlls) names.push_back(dll.Name);
    return names;
}

// Ordinals rise by one from first and wrap to 0 after 0xFFFF, so a very long run may repeat some.
// An ordinal entry carries the top bit, so even ordinal 0 does not look like the 0 that closes a
// list.
std::vector<ImportedFunction> OrdinalsFrom(std::uint16_t first, std::size_t count) {
    std::vector<ImportedFunction> functions;
    for (std::size_t i = 0; i < count; ++i)
        functions.push_back(ImportedFunction::ByOrdinal(static_cast<std::uint16_t>(first + i)));
    return functions;
}

TEST(ReadImports, ReadsDllsAndFunctionsInFileOrder) {
    PeImageBuilder builder = BuilderWithIdata();
    builder.AddImports(kIdataRva, {{"KERNEL32.dll",
                                    {ImportedFunction::ByName("ExitProcess", 0x11A), ImportedFunction::ByOrdinal(0x12A),
                                     ImportedFunction::ByName("GetTickCount", 0x1F2)}},
                                   {"msvcrt.dll", {ImportedFunction::ByName("printf")}}});
    const ImportRead read = ReadImportsOf(builder.Build());

    ASSERT_EQ(read.failure, std::nullopt);
    EXPECT_EQ(read.count, 2);
    EXPECT_FALSE(read.list.Truncated);
    EXPECT_EQ(read.list.Reason, ImportLimit::None);
    EXPECT_EQ(ImportLimitText(read.list), "");
    ASSERT_EQ(DllNames(read.list), (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
    const DLLStruct& kernel = read.list.Dlls[0];
    ASSERT_EQ(kernel.FunctionCount, 3);
    ASSERT_EQ(kernel.Functions.size(), 3u);
    EXPECT_EQ(kernel.Functions[0].Name, "ExitProcess");
    EXPECT_EQ(kernel.Functions[0].Ordinal, 0u);
    EXPECT_EQ(kernel.Functions[1].Name, "");
    // Ordinal holds the raw entry, top bit included, which tells ordinal 0x12A from the plain 0 of
    // an import by name; OrdinalNumber keeps the low 16 bits.
    EXPECT_EQ(kernel.Functions[1].Ordinal, 0x8000012Au);
    EXPECT_EQ(kernel.Functions[1].OrdinalNumber(), 0x12Au);
    EXPECT_EQ(kernel.Functions[2].Name, "GetTickCount");
    EXPECT_EQ(read.list.Dlls[1].FunctionCount, 1);
    EXPECT_EQ(read.list.Dlls[1].Functions[0].Name, "printf");
}

// A name entry's hint, and each function's slot in the import address
// table, which stays FirstThunk's even when the names come from the lookup table.
TEST(ReadImports, GivesEachFunctionItsHintAndItsAddressTableSlot) {
    // Hands back the layout as well, because the expected slots are computed from where the list
    // was put. A nullopt firstThunk leaves the built value, while 0 clears the field.
    const auto build = [](std::optional<std::uint32_t> firstThunk, ImportLayout& layout) {
        PeImageBuilder builder = BuilderWithIdata();
        layout = builder.AddImports(
            kIdataRva, {{"KERNEL32.dll",
                         {ImportedFunction::ByName("ExitProcess", 0x11A), ImportedFunction::ByOrdinal(0x12A),
                          ImportedFunction::ByName("GetTickCount", 0x1F2)}}});
        Bytes image = builder.Build();
        // The list doubles as the lookup table, so FirstThunk may be moved or cleared.
        PutImportDescriptor(image, kIdataOffset, 0, {{"originalFirstThunk", layout.ThunkRvas[0]}});
        if (firstThunk) PutImportDescriptor(image, kIdataOffset, 0, {{"firstThunk", *firstThunk}});
        return image;
    };
    ImportLayout layout;
    const Bytes plain = build(std::nullopt, layout);
    const std::uint32_t iat = layout.ThunkRvas[0];
    // Slots are 4 bytes apart, counted from FirstThunk and not from the list the names came from:
    // function 2 with FirstThunk at kIdataRva + 0xC00 sits at + 0xC08. No list is written at
    // 0xC00, which shows that the count comes from the lookup table too. Without FirstThunk there
    // is no slot to name.
    const struct {
        const char* what;
        Bytes image;
        std::vector<std::optional<std::uint32_t>> slots;
    } cases[] = {
        {"FirstThunk set", plain, {iat, iat + 4, iat + 8}},
        {"FirstThunk elsewhere",
         build(kIdataRva + 0xC00, layout),
         {kIdataRva + 0xC00, kIdataRva + 0xC04, kIdataRva + 0xC08}},
        {"no FirstThunk", build(0, layout), {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        const ImportRead read = ReadImportsOf(c.image);
        ASSERT_EQ(read.list.Dlls.size(), 1u) << c.what;
        const std::vector<TFunctionEntry>& functions = read.list.Dlls[0].Functions;
        ASSERT_EQ(functions.size(), 3u) << c.what;
        EXPECT_EQ(functions[0].Hint, std::optional<std::uint16_t>(0x11A)) << c.what;
        EXPECT_EQ(functions[1].Hint, std::nullopt) << c.what << ": an ordinal has no hint";
        EXPECT_EQ(functions[2].Hint, std::optional<std::uint16_t>(0x1F2)) << c.what;
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(functions[j].IatRva, c.slots[j]) << c.what << " " << j;
    }
}

TEST(ReadImports, AZeroNameRvaEndsTheDirectory) {
    const std::vector<ImportedDll> four = {{"A.dll", {ImportedFunction::ByName("a")}},
                                           {"B.dll", {ImportedFunction::ByName("b")}},
                                           {"C.dll", {ImportedFunction::ByName("c")}},
                                           {"D.dll", {ImportedFunction::ByName("d")}}};

    PeImageBuilder none = BuilderWithIdata();
    none.AddImports(kIdataRva, {});

    // Descriptor 3 has a name RVA of 0 and a FirstThunk; descriptor 4 is whole.
    PeImageBuilder thirdUnnamed = BuilderWithIdata();
    thirdUnnamed.AddImports(kIdataRva, four);
    Bytes thirdUnnamedImage = thirdUnnamed.Build();
    // Index 2 is C.dll, so the walk must give A.dll and B.dll and stop. A walk that skipped the
    // unnamed descriptor instead would return D.dll as well.
    PutImportDescriptor(thirdUnnamedImage, kIdataOffset, 2, {{"nameRva", 0}});

    // The closing descriptor's other fields are not examined.
    PeImageBuilder closingFilled = BuilderWithIdata();
    closingFilled.AddImports(kIdataRva, {four[0], four[1]});
    Bytes closingFilledImage = closingFilled.Build();
    // Two DLLs fill descriptors 0 and 1, so index 2 is the closing one; its name RVA stays 0 while
    // the four other fields are filled.
    PutImportDescriptor(closingFilledImage, kIdataOffset, 2,
                        {{"originalFirstThunk", 0x2000},
                         {"timeDateStamp", 0x2000},
                         {"forwarderChain", 0x2000},
                         {"firstThunk", 0x2000}});

    // Only the name RVA matters: a descriptor with only a name still counts.
    PeImageBuilder onlyName = BuilderWithIdata();
    onlyName.AddImports(kIdataRva, {four[0], four[1]});
    Bytes onlyNameImage = onlyName.Build();
    PutImportDescriptor(onlyNameImage, kIdataOffset, 1, {{"firstThunk", 0}});

    PeImageBuilder tableZero = BuilderWithIdata();
    tableZero.AddImports(kIdataRva, four);
    tableZero.SetDataDirectory(kImportDirectory, 0, 0);
    PeImageBuilder tableInNoSection = BuilderWithIdata();
    tableInNoSection.AddImports(kIdataRva, four);
    Bytes tableInNoSectionImage = tableInNoSection.Build();
    // 0x9000 lies past the end of .idata, at 0x2000 + 0x1000 = 0x3000, while the descriptors stay
    // in the file for a wrong lookup to find.
    SetHeaderField(tableInNoSectionImage, "Import.Rva", 0x9000);
    Bytes tableNegativeImage = tableInNoSection.Build();
    // The true RVA 0x2000 with its top bit set: a lookup that dropped the bit would find the four
    // DLLs.
    SetHeaderField(tableNegativeImage, "Import.Rva", 0x80002000);

    const struct {
        const char* what;
        Bytes image;
        std::vector<std::string> names;
    } cases[] = {
        {"first descriptor unnamed", none.Build(), {}},
        {"third descriptor unnamed", thirdUnnamedImage, {"A.dll", "B.dll"}},
        {"closing descriptor's other fields set", closingFilledImage, {"A.dll", "B.dll"}},
        {"descriptor without FirstThunk", onlyNameImage, {"A.dll", "B.dll"}},
        {"import table 0", tableZero.Build(), {}},
        {"import table in no section", tableInNoSectionImage, {}},
        {"import table negative", tableNegativeImage, {}},
    };
    // An absent or unreachable directory counts as no imports: the read succeeds, the count
    // becomes 0 in place of the initial -1, and nothing is marked as cut.
    for (const auto& c : cases) {
        const ImportRead read = ReadImportsOf(c.image);
        EXPECT_EQ(read.failure, std::nullopt) << c.what;
        EXPECT_EQ(DllNames(read.list), c.names) << c.what;
        EXPECT_EQ(read.count, static_cast<std::int32_t>(c.names.size())) << c.what;
        EXPECT_FALSE(read.list.Truncated) << c.what;
    }
}

TEST(ReadImports, TellsOrdinalEntriesByTheTopBit) {
    // The first table entry lies at 0x81000000: even so, an entry 0x81000010
    // is an import by ordinal, as the loader reads it.
    PeImageBuilder builder;
    // This makes 0x81000010 a mappable address, 0x10 bytes into the section at file offset 0x410,
    // so the order of the reader's checks decides how the entry is read.
    builder.AddSection("HIGH", 0x200, 0x81000000, 0x200, 0x400, kDataSectionFlags);
    builder.AddSection(".idata", 0x1000, kIdataRva, 0x1000, kIdataOffset, kDataSectionFlags);
    builder.AddImports(kIdataRva, {{"X.dll",
                                    {ImportedFunction::Raw(0x80000010), ImportedFunction::ByOrdinal(0xFFFF),
                                     ImportedFunction::Raw(0x81000010), ImportedFunction::ByName("Hinted", 0x4142),
                                     ImportedFunction::Raw(0x7000000), ImportedFunction::Raw(0xFF000000),
                                     ImportedFunction::Raw(0x80FFFFFF)}}});
    Bytes image = builder.Build();
    // Bait: a reader that resolved 0x81000010 as an address before testing the top bit would skip
    // this hint and return HighName, where the test expects an empty name.
    Put16(image, 0x410, 0x4847);  // hint "GH"
    PutCString(image, 0x412, "HighName");

    const ImportRead read = ReadImportsOf(image);
    ASSERT_EQ(read.list.Dlls.size(), 1u);
    const DLLStruct& dll = read.list.Dlls[0];
    // Entry 4 has its top bit clear, so it counts as an import by name whose name cannot be
    // reached: the name is empty and the ordinal 0, yet it keeps its place and the entries after
    // it are still read.
    const struct {
        const char* name;
        std::uint32_t ordinal;
    } expected[] = {
        {"", 0x80000010},                    // ordinal 16
        {"", 0x8000FFFF}, {"", 0x81000010},  // top bit set: by ordinal, flag bits kept whole
        {"Hinted", 0},                       // hint bytes skipped
        {"", 0},                             // name RVA outside the image
        {"", 0xFF000000}, {"", 0x80FFFFFF},
    };
    ASSERT_EQ(dll.FunctionCount, 7);
    ASSERT_EQ(dll.Functions.size(), 7u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(dll.Functions[i].Name, expected[i].name) << i;
        EXPECT_EQ(dll.Functions[i].Ordinal, expected[i].ordinal) << i;
    }
    // 0x80000010 and 0x81000010 both give 16, and 0x80FFFFFF gives 0xFFFF: bits 16 to 30 remain in
    // Ordinal and drop out of the number.
    EXPECT_EQ(dll.Functions[0].OrdinalNumber(), 16u);
    EXPECT_EQ(dll.Functions[2].OrdinalNumber(), 16u);
    EXPECT_EQ(dll.Functions[6].OrdinalNumber(), 0xFFFFu);
}

TEST(ReadImports, RvasThatNoSectionMapsGiveEmptyNamesAndLists) {
    PeImageBuilder builder = BuilderWithIdata();
    builder.AddImports(kIdataRva, {{"NONAME.dll", {ImportedFunction::ByName("kept")}},
                                   {"NOLIST.dll", {ImportedFunction::ByName("lost")}},
                                   {"EMPTY.dll", {}},
                                   {"NEGATIVE.dll", {ImportedFunction::ByName("lost")}}});
    Bytes image = builder.Build();
    // The name RVA is unusable but not 0, so the descriptor counts and its functions are read; a 0
    // here would end the directory with no DLL at all.
    PutImportDescriptor(image, kIdataOffset, 0, {{"nameRva", 0x70000000}});     // beyond every section
    PutImportDescriptor(image, kIdataOffset, 1, {{"firstThunk", 0x500}});       // a list in the headers
    PutImportDescriptor(image, kIdataOffset, 3, {{"firstThunk", 0xFFFFFFFC}});  // a list at RVA -4

    const ImportRead read = ReadImportsOf(image);
    ASSERT_EQ(read.count, 4);
    ASSERT_EQ(read.list.Dlls.size(), 4u);
    EXPECT_EQ(read.list.Dlls[0].Name, "");
    ASSERT_EQ(read.list.Dlls[0].FunctionCount, 1);
    EXPECT_EQ(read.list.Dlls[0].Functions[0].Name, "kept");
    EXPECT_EQ(read.list.Dlls[1].Name, "NOLIST.dll");
    EXPECT_EQ(read.list.Dlls[1].FunctionCount, 0);
    EXPECT_EQ(read.list.Dlls[2].Name, "EMPTY.dll");
    EXPECT_EQ(read.list.Dlls[2].FunctionCount, 0);
    EXPECT_TRUE(read.list.Dlls[2].Functions.empty());
    EXPECT_EQ(read.list.Dlls[3].Name, "NEGATIVE.dll");
    EXPECT_EQ(read.list.Dlls[3].FunctionCount, 0);
}

bool HasWarningWith(const TImportList& list, const std::string& words) {
    const auto& items = list.Warnings.Items();
    return std::any_of(items.begin(), items.end(),
                       [&words](const std::string& item) { return item.find(words) != std::string::npos; });
}

// The names come from the lookup table (OriginalFirstThunk) where it is set
// and readable, as the loader takes them; the import address table, which a
// bound or dumped file fills with addresses, only otherwise.
TEST(ReadImports, ReadsTheLookupTableBeforeTheImportAddressTable) {
    // lookupOverride replaces OriginalFirstThunk: nullopt points it at the second list, 0 clears
    // it and another value is stored as it is. bindAddressTable overwrites the two FirstThunk
    // entries. The lists hold different names, so the result shows which one was read.
    const auto build = [](std::optional<std::uint32_t> lookupOverride, bool bindAddressTable) {
        PeImageBuilder builder = BuilderWithIdata();
        const ImportLayout first = builder.AddImports(
            kIdataRva, {{"A.dll", {ImportedFunction::ByName("FromIat"), ImportedFunction::ByName("Second")}}});
        Bytes image = builder.Build();
        // A second list, made elsewhere, becomes OriginalFirstThunk.
        PeImageBuilder other = BuilderWithIdata();
        // Built at the RVA where it will land, so the name RVAs inside the list stay right after
        // the copy.
        const ImportLayout second = other.AddImports(
            kIdataRva + 0x800,
            {{"A.dll", {ImportedFunction::ByName("FromLookup"), ImportedFunction::ByName("SecondLookup")}}});
        const Bytes otherImage = other.Build();
        const std::size_t from = kIdataOffset + 0x800;
        // from is 0x600 + 0x800 = 0xE00 in both images; the copy runs from the second directory's
        // start to its end and brings descriptors, list and names along.
        PutBytes(image, from, std::span(otherImage).subspan(from, second.EndRva - second.DirectoryRva));
        PutImportDescriptor(image, kIdataOffset, 0,
                            {{"originalFirstThunk", lookupOverride.value_or(second.ThunkRvas[0])}});
        if (bindAddressTable) {
            const std::size_t iat = kIdataOffset + (first.ThunkRvas[0] - kIdataRva);
            // Neither address has the top bit, so taken as entries they would be name RVAs outside
            // the image and the names would come out empty.
            Put32(image, iat, 0x7C801D7B);  // addresses a bound file holds
            Put32(image, iat + 4, 0x7C80AE40);
        }
        return image;
    };
    // kIdataRva + 0xFF0 is the last 16 bytes of .idata, past both lists, and reads as an empty
    // list. An empty, missing or unmapped lookup table sends the reader to the import address
    // table, and a warning is expected in just those cases.
    const struct {
        const char* what;
        Bytes image;
        std::vector<std::string> names;
        bool iatWarning;
    } cases[] = {
        {"lookup table set", build(std::nullopt, false), {"FromLookup", "SecondLookup"}, false},
        {"bound address table", build(std::nullopt, true), {"FromLookup", "SecondLookup"}, false},
        {"no lookup table", build(0, false), {"FromIat", "Second"}, true},
        {"lookup table outside the image", build(0x70000000, false), {"FromIat", "Second"}, true},
        {"lookup table empty", build(kIdataRva + 0xFF0, false), {"FromIat", "Second"}, true},
    };
    for (const auto& c : cases) {
        const ImportRead read = ReadImportsOf(c.image);
        ASSERT_EQ(read.list.Dlls.size(), 1u) << c.what;
        std::vector<std::string> names;
        for (const TFunctionEntry& function : read.list.Dlls[0].Functions) names.push_back(function.Name);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(HasWarningWith(read.list, "import address table"), c.iatWarning) << c.what;
    }
}

// The loader maps the headers one to one and fills a section past its raw
// data with zeros: a directory there reads what the loader would see, not
// the bytes that follow in the file.
TEST(ReadImports, ReadsTheHeadersAndVirtualTailsAsTheLoaderMapsThem) {
    // .text (0x1000, VSize 0x1000) has 0x200 bytes of raw data at 0x400;
    // .idata's raw data follows it at 0x600.
    PeImageBuilder builder = BuilderWithIdata();
    builder.AddImports(kIdataRva, {{"A.dll", {ImportedFunction::ByName("a")}}});
    builder.Header().SizeOfHeaders = 0x400;
    const Bytes plain = builder.Build();

    Bytes inHeaders = plain;  // the two descriptors copied into the headers
    // 40 bytes are A.dll's descriptor and the closing one, 20 each. Their RVAs still point into
    // .idata, so the list and the names need no copy.
    PutBytes(inHeaders, 0x300, std::span(plain).subspan(kIdataOffset, 40));
    SetHeaderField(inHeaders, "Import.Rva", 0x300);

    // An RVA in .text's tail whose arithmetic offset (0x400 + 0x200) is
    // .idata's real directory.
    Bytes inTail = plain;
    SetHeaderField(inTail, "Import.Rva", 0x1200);

    const ImportRead headers = ReadImportsOf(inHeaders);
    EXPECT_EQ(DllNames(headers.list), std::vector<std::string>{"A.dll"});
    EXPECT_TRUE(HasWarningWith(headers.list, "lies in the headers"));

    // The zeros form a descriptor with name RVA 0, which ends the directory in the normal way: no
    // DLL, no truncation, just the warning. Reading on in the file would have returned A.dll from
    // offset 0x600.
    const ImportRead tail = ReadImportsOf(inTail);
    EXPECT_EQ(DllNames(tail.list), std::vector<std::string>{});
    EXPECT_FALSE(tail.list.Truncated);
    EXPECT_TRUE(HasWarningWith(tail.list, "read as zeros"));
}

// The file ends 0x400 bytes into .idata's raw data; parts of the directory
// are copied to its very end, so the walk meets the end of the file.
TEST(ReadImports, TheEndOfTheFileStopsAWalkAndSaysSo) {
    // 0x600 + 0x400 = 0xA00 in the file and 0x2400 as an RVA: both stand for the first byte past
    // the end, from which the cases count backwards.
    static constexpr std::uint32_t kEnd = kIdataOffset + 0x400;
    static constexpr std::uint32_t kEndRva = kIdataRva + 0x400;
    const auto build = [](auto&& damage) {
        // The section header claims 0x1000 bytes of raw data; the file ends
        // 0x400 bytes into them.
        PeImageBuilder builder;
        builder.AddSection(".idata", 0x1000, kIdataRva, 0x1000, kIdataOffset, kDataSectionFlags);
        const ImportLayout layout = builder.AddImports(
            kIdataRva, {{"A.dll", {ImportedFunction::ByName("first"), ImportedFunction::ByName("second")}},
                        {"B.dll", {ImportedFunction::ByName("third")}}});
        Bytes image = builder.Build();
        // Cut before damage runs, so each case edits a file of its final length and can aim at its
        // last bytes.
        image.resize(kEnd);
        damage(image, builder.Header(), layout);
        return image;
    };
    const auto copy = [](Bytes& image, std::size_t from, std::size_t length, std::size_t to) {
        const Bytes piece(image.begin() + static_cast<std::ptrdiff_t>(from),
                          image.begin() + static_cast<std::ptrdiff_t>(from + length));
        PutBytes(image, to, piece);
    };

    // Descriptor 0 as the file's last 20 bytes: descriptor 1 lies past the end.
    const Bytes directoryOff = build([&](Bytes& image, const PeHeaderValues&, const ImportLayout&) {
        // The descriptor moves to 0x9EC, RVA 0x23EC, and still points at its list and name in
        // their old places. A.dll is therefore read whole before the walk looks for a descriptor
        // at 0xA00.
        copy(image, kIdataOffset, 20, kEnd - 20);
        SetHeaderField(image, "Import.Rva", kEndRva - 20);
    });
    // A's list as the file's last 8 bytes: its closing 0 lies past the end.
    const Bytes listOff = build([&](Bytes& image, const PeHeaderValues&, const ImportLayout& layout) {
        // Two entries of 4 bytes without the closing 0, at RVA 0x23F8. Both names are read, and
        // the missing end of the list is what marks the result as truncated.
        copy(image, kIdataOffset + (layout.ThunkRvas[0] - kIdataRva), 8, kEnd - 8);
        PutImportDescriptor(image, kIdataOffset, 0, {{"firstThunk", kEndRva - 8}});
    });
    // Descriptor 0 and a real closing descriptor as the last 40 bytes: complete.
    const Bytes directoryEndsAtEnd = build([&](Bytes& image, const PeHeaderValues&, const ImportLayout&) {
        copy(image, kIdataOffset, 20, kEnd - 40);
        // The closing descriptor ends exactly at 0xA00. This is the counterpart of the first case:
        // touching the end of the file must not count as running off it.
        PutBytes(image, kEnd - 20, Bytes(20, 0));
        SetHeaderField(image, "Import.Rva", kEndRva - 40);
    });

    const struct {
        const char* what;
        Bytes image;
        bool truncated;
        std::vector<std::string> firstDllFunctions;
    } cases[] = {
        {"directory runs off the end", directoryOff, true, {"first", "second"}},
        {"list runs off the end", listOff, true, {"first", "second"}},
        {"directory ends at the end", directoryEndsAtEnd, false, {"first", "second"}},
    };
    for (const auto& c : cases) {
        const ImportRead read = ReadImportsOf(c.image);
        ASSERT_FALSE(read.list.Dlls.empty()) << c.what;
        EXPECT_EQ(read.list.Dlls[0].Name, "A.dll") << c.what;
        std::vector<std::string> names;
        for (const TFunctionEntry& function : read.list.Dlls[0].Functions) names.push_back(function.Name);
        EXPECT_EQ(names, c.firstDllFunctions) << c.what;
        EXPECT_EQ(read.list.Truncated, c.truncated) << c.what;
        EXPECT_EQ(read.list.Reason, c.truncated ? ImportLimit::EndOfFile : ImportLimit::None) << c.what;
        EXPECT_EQ(ImportLimitText(read.list).empty(), !c.truncated) << c.what;
    }
}

TEST(ReadImports, ReadsMoreThan30DllsAndMoreThan1000Functions) {
    std::vector<ImportedDll> dlls;
    for (int i = 0; i < 40; ++i)
        dlls.push_back({"DLL" + std::to_string(i) + ".dll", {ImportedFunction::ByName("F" + std::to_string(i))}});
    // The long list sits at index 35, so the four DLLs after it show that the walk goes on.
    // Ordinals start at 1, which puts ordinal 1500 at index 1499.
    dlls[35].Functions = OrdinalsFrom(1, 1500);
    dlls[35].Functions[1234] = ImportedFunction::ByName("Named1234");
    PeImageBuilder builder = BuilderWithIdata(0x4000);
    builder.AddImports(kIdataRva, dlls);

    const ImportRead read = ReadImportsOf(builder.Build());
    EXPECT_EQ(read.count, 40);
    ASSERT_EQ(read.list.Dlls.size(), 40u);
    EXPECT_FALSE(read.list.Truncated);
    EXPECT_EQ(read.list.Dlls[39].Name, "DLL39.dll");
    EXPECT_EQ(read.list.Dlls[39].Functions.at(0).Name, "F39");
    const DLLStruct& big = read.list.Dlls[35];
    ASSERT_EQ(big.FunctionCount, 1500);
    EXPECT_EQ(big.Functions[1499].OrdinalNumber(), 1500u);
    EXPECT_EQ(big.Functions[1234].Name, "Named1234");
}

// A list of 700 entries and some 35 KB of names of every length from 1 to 97
// bytes: entries and names are read in blocks, and names lie across the
// blocks' edges; the last name may run into the end of the file.
TEST(ReadImports, ReadsLongListsWhoseNamesCrossTheReadBlocks) {
    std::vector<ImportedFunction> functions;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 700; ++i) {
        if (i % 50 == 7) {
            functions.push_back(ImportedFunction::ByOrdinal(static_cast<std::uint16_t>(i)));
            expected.emplace_back();
            continue;
        }
        std::string name(i % 97 + 1, static_cast<char>('a' + i % 26));
        name.front() = 'F';
        functions.push_back(ImportedFunction::ByName(name, static_cast<std::uint16_t>(i)));
        expected.push_back(name);
    }
    PeImageBuilder builder = BuilderWithIdata(0x10000);
    builder.AddImports(kIdataRva, {{"LONGLIST.dll", functions}, {"B.dll", {}}});
    const Bytes whole = builder.Build();
    // The last name of the list, cut after its first three bytes by the end of the file.
    const std::string& last = expected.back();
    // Searches for the last match, as an earlier name can begin with the same bytes: the last
    // name, entry 699, is F and twenty x, and entry 23 is F and twenty-three x.
    const auto lastAt = std::find_end(whole.begin(), whole.end(), last.begin(), last.end());
    ASSERT_NE(lastAt, whole.end());
    const auto lastName = static_cast<std::size_t>(lastAt - whole.begin());
    Bytes cut = whole;
    // Leaves Fxx with no closing 0 byte; the reader has to return those three characters.
    cut.resize(lastName + 3);
    std::vector<std::string> expectedCut = expected;
    expectedCut.back() = expected.back().substr(0, 3);

    const struct {
        const char* what;
        const Bytes& image;
        const std::vector<std::string>& names;
    } cases[] = {
        {"whole", whole, expected},
        {"cut in the last name", cut, expectedCut},
    };
    for (const auto& c : cases) {
        const TempDir folder;
        const std::string path = folder.WriteFile("long.exe", c.image);
        TFileStruct summary;
        const ImportRead fromMemory = ReadImportsFromMemory(c.image, path, summary);
        for (const ImportRead& read : {ReadImportsOf(c.image), fromMemory}) {
            ASSERT_FALSE(read.list.Dlls.empty()) << c.what;
            const DLLStruct& dll = read.list.Dlls[0];
            std::vector<std::string> names;
            for (const TFunctionEntry& function : dll.Functions) names.push_back(function.Name);
            EXPECT_EQ(names, c.names) << c.what;
            EXPECT_EQ(dll.Functions.at(7).OrdinalNumber(), 7u) << c.what;
            EXPECT_EQ(dll.Functions.at(657).OrdinalNumber(), 657u) << c.what;
        }
    }
}

TEST(ReadImports, StopsAtTheDllCap) {
    // One DLL above the cap, each with an empty list, so the DLL cap is the limit that applies.
    // The DLLs read up to then are kept, and the count agrees with the list.
    std::vector<ImportedDll> dlls(kMaxDlls + 1, ImportedDll{"D.dll", {}});
    PeImageBuilder builder = BuilderWithIdata(0x20000);
    builder.AddImports(kIdataRva, dlls);

    const ImportRead read = ReadImportsOf(builder.Build());
    EXPECT_EQ(read.list.Dlls.size(), kMaxDlls);
    EXPECT_EQ(read.count, static_cast<std::int32_t>(kMaxDlls));
    EXPECT_TRUE(read.list.Truncated);
    EXPECT_EQ(read.list.Reason, ImportLimit::TooManyDlls);
    EXPECT_NE(ImportLimitText(read.list), "");
}

TEST(ReadImports, StopsAtTheFunctionCapOfADll) {
    PeImageBuilder builder = BuilderWithIdata(0x48000);
    // One ordinal more than a DLL may have. Imports by ordinal carry no names, so no limit on
    // function names can step in first, and the entries read before the stop stay in the list.
    builder.AddImports(kIdataRva, {{"MANY.dll", OrdinalsFrom(0, kMaxFunctionsPerDll + 1)}});

    const ImportRead read = ReadImportsOf(builder.Build());
    ASSERT_EQ(read.list.Dlls.size(), 1u);
    EXPECT_EQ(read.list.Dlls[0].FunctionCount, static_cast<std::int32_t>(kMaxFunctionsPerDll));
    EXPECT_EQ(read.list.Dlls[0].Functions.size(), kMaxFunctionsPerDll);
    EXPECT_TRUE(read.list.Truncated);
    EXPECT_EQ(read.list.Reason, ImportLimit::TooManyFunctions);
}

// Hostile: many descriptors share one long list, so a small file would
// expand into millions of entries.
TEST(ReadImports, SharedListsStopAtTheTotalCaps) {
    // One below the cap of a single DLL, so that cap stays out of play.
    const std::size_t listLength = kMaxFunctionsPerDll - 1;
    // The division rounds down, so one more descriptor is needed to pass the total cap and the
    // second leaves a margin: the lists together hold more functions than a read may return.
    const std::size_t descriptors = kMaxTotalFunctions / listLength + 2;
    // Below the length cap of one name, so the NameCut expected further down comes from the total
    // of name bytes.
    const std::string longName(kMaxNameLength - 1, 'n');

    constexpr std::uint32_t kCopies = 0x42000;  // past the list, inside .idata
    const auto sharedList = [&](std::vector<ImportedFunction> functions) {
        PeImageBuilder builder = BuilderWithIdata(0x48000);
        const ImportLayout layout = builder.AddImports(kIdataRva, {{"SHARED.dll", std::move(functions)}});
        // The descriptor copies are written at kCopies; if the list or its names reached that far,
        // they would be overwritten.
        EXPECT_LT(layout.EndRva, kIdataRva + kCopies);
        // The first descriptor is copied over and over; the copies are the directory.
        builder.Header().Directories[kImportDirectory].Rva = kIdataRva + kCopies;
        Bytes image = builder.Build();
        for (std::size_t i = 0; i < descriptors; ++i) {
            PutImportDescriptor(image, kIdataOffset + kCopies, i,
                                {{"nameRva", layout.NameRvas[0]}, {"firstThunk", layout.ThunkRvas[0]}});
        }
        return image;
    };

    {
        const ImportRead read = ReadImportsOf(sharedList(OrdinalsFrom(1, listLength)));
        std::size_t total = 0;
        for (const DLLStruct& dll : read.list.Dlls) total += dll.Functions.size();
        EXPECT_EQ(total, kMaxTotalFunctions);
        EXPECT_TRUE(read.list.Truncated);
        EXPECT_EQ(read.list.Reason, ImportLimit::TooManyFunctions);
    }
    {
        // The first entry makes the one hint/name entry, right after the
        // list; every other entry names it too.
        const std::uint32_t hintName = kIdataRva + 2 * 20 + 4 * static_cast<std::uint32_t>(listLength + 1);
        // The list follows two descriptors of 20 bytes, SHARED.dll's and the closing one, and has
        // listLength + 1 entries of 4 bytes with its closing 0; hintName is the address right
        // after them.
        std::vector<ImportedFunction> functions(listLength, ImportedFunction::Raw(hintName));
        functions[0] = ImportedFunction::ByName(longName);
        const ImportRead read = ReadImportsOf(sharedList(functions));
        ASSERT_FALSE(read.list.Dlls.empty());
        ASSERT_GT(read.list.Dlls[0].Functions.size(), 1u);
        EXPECT_EQ(read.list.Dlls[0].Functions[1].Name, longName);
        // Names are counted as often as they are returned, though the file stores the text once;
        // that is the sum the cap has to hold down.
        std::size_t nameBytes = 0;
        for (const DLLStruct& dll : read.list.Dlls)
            for (const TFunctionEntry& function : dll.Functions) nameBytes += function.Name.size();
        EXPECT_LE(nameBytes, kMaxTotalNameBytes);
        EXPECT_TRUE(read.list.Truncated);
        EXPECT_EQ(read.list.Reason, ImportLimit::NameCut);
    }
}

TEST(ReadImports, AHugeSectionTableIsSearchedWhole) {
    // 65535 section entries, the import data in the last: every lookup finds
    // it by address, however many entries come before.
    constexpr std::uint32_t kSections = 0xFFFF;
    PeImageBuilder builder;
    // 65535 entries of 40 bytes take 0x27FFD8 bytes; starting at 0x178 they end at 0x280150. The
    // size is rounded up to 0x281000, where .idata's raw data begins.
    builder.Header().SizeOfHeaders = 0x281000;  // the table ends at 0x280150
    constexpr std::uint32_t kIdataFileOffset = 0x281000;
    // 65534 entries of no size at RVA 0x1000, which cover no address of .idata, so a search that
    // gave up early would find nothing.
    for (std::uint32_t i = 0; i + 1 < kSections; ++i) builder.AddSection("", 0, 0x1000, 0, 0, 0);
    builder.AddSection(".idata", 0x10000, kIdataRva, 0x10000, kIdataFileOffset, kDataSectionFlags);
    std::vector<ImportedFunction> functions;
    // Each name has an address of its own to look up; going through the whole table for each would
    // come to over 130 million steps.
    for (int i = 0; i < 2000; ++i) functions.push_back(ImportedFunction::ByName("F" + std::to_string(i)));
    builder.AddImports(kIdataRva, {{"A.dll", functions}});

    const ImportRead read = ReadImportsOf(builder.Build());
    ASSERT_EQ(read.list.Dlls.size(), 1u);
    ASSERT_EQ(read.list.Dlls[0].Functions.size(), 2000u);
    EXPECT_EQ(read.list.Dlls[0].Functions[1999].Name, "F1999");
    EXPECT_FALSE(read.list.Truncated);
}

// A file larger than the read cache whose names are spread so that every
// name needs a page the cache has just dropped: the walk stops at its read
// budget instead of reading the file over and over.
TEST(ReadImports, ScatteredNamesInAFileLargerThanTheCacheStopAtTheReadBudget) {
    constexpr std::uint32_t kPage = BinaryFile::kReadCachePageSize;
    // 76 pages more than the cache holds, so a page can be dropped before the cycle comes back to
    // it. Page 0 is for the headers and the directory, page 1 for the list, and the names start at
    // page 2.
    constexpr std::uint32_t kNamePages = BinaryFile::kReadCacheBytes / kPage + 76;
    constexpr std::uint32_t kSize = (kNamePages + 2) * kPage;
    constexpr std::uint32_t kRvaDelta = 0xC00;  // RVA = offset + 0xC00
    PeImageBuilder builder;
    // The raw data runs from 0x400 to kSize, so one section covers the list and all name pages;
    // offset 0x400 maps to RVA 0x1000, which is where the 0xC00 comes from.
    builder.AddSection(".idata", kSize, 0x1000, kSize - 0x400, 0x400, kDataSectionFlags);
    builder.SetDataDirectory(kImportDirectory, 0x400 + kRvaDelta, 40);
    Bytes image = builder.Build();
    image.resize(2 * kPage);  // the rest is written sparse below
    PutImportDescriptor(image, 0x400, 0, {{"nameRva", 0x600 + kRvaDelta}, {"firstThunk", kPage + kRvaDelta}});
    PutCString(image, 0x600, "FAR.dll");
    // Fills the page but for its last 4-byte slot, which stays 0 and closes the list; without the
    // budget the walk would return kPage / 4 - 1 functions.
    for (std::uint32_t j = 0; j + 1 < kPage / 4; ++j) {
        // Cycling over more pages than the cache holds, each time at a new offset.
        const std::uint32_t name = (2 + j % kNamePages) * kPage + 16 * (j / kNamePages);
        // Entry 0 names offset 2 * kPage and entry kNamePages the same page 16 bytes further on,
        // so no two entries share an address.
        Put32(image, kPage + 4 * j, name + kRvaDelta);
    }
    const TempFile target = WriteTempFile(image);
    {
        // Scoped so the writer is closed before the file is opened for reading. One byte at kSize
        // - 1 stretches the file to its full size without writing the pages between, which matter
        // here for where they lie and not for what they hold.
        BinaryFile grow;
        ASSERT_TRUE(grow.Open(target.Path, OpenMode::ReadWrite));
        ASSERT_TRUE(WriteFileValue(grow, 0, kSize - 1, kWidthByte));
    }

    BinaryFile source;
    ASSERT_TRUE(source.Open(target.Path, OpenMode::ReadOnly));
    source.EnableReadCache();
    TFileStruct summary;
    ReadPeInfo(source, summary);
    ImportRead read;
    read.failure = FailureOf(ReadImports(source, summary, read.list, read.count));
    ASSERT_EQ(read.list.Dlls.size(), 1u);
    EXPECT_EQ(read.list.Dlls[0].Name, "FAR.dll");
    EXPECT_LT(read.list.Dlls[0].Functions.size(), kPage / 4 - 1);
    EXPECT_EQ(read.list.Reason, ImportLimit::WorkLimit);
    // BytesRead counts for the source as a whole, the summary's reads included, so the bound
    // leaves four pages above the walk's budget.
    EXPECT_LE(source.BytesRead(), kMaxWalkBytesRead + 4 * std::uint64_t{kPage});
}

TEST(ReadImports, CutsANameAtTheNameLengthCap) {
    PeImageBuilder builder = BuilderWithIdata(0x4000);
    builder.AddImports(kIdataRva, {{"LONG.dll", {ImportedFunction::ByName(std::string(kMaxNameLength + 100, 'x'))}}});

    const ImportRead read = ReadImportsOf(builder.Build());
    ASSERT_EQ(read.list.Dlls.size(), 1u);
    ASSERT_EQ(read.list.Dlls[0].FunctionCount, 1);
    // The first kMaxNameLength characters are kept and the rest is dropped; Truncated is set
    // although no function is missing, so it also stands for a shortened name.
    EXPECT_EQ(read.list.Dlls[0].Functions[0].Name, std::string(kMaxNameLength, 'x'));
    EXPECT_TRUE(read.list.Truncated);
    EXPECT_EQ(read.list.Reason, ImportLimit::NameCut);
}

TEST(ReadImports, FailuresLeaveTheListAndTheCountAlone) {
    const TempDir folder;
    PeImageBuilder notPe;
    // Lower case letters alone make the signature wrong; the rest of the file is as the builder
    // makes it, so the NotPe comes from the signature.
    notPe.Header().Signature = {'p', 'e', 0, 0};
    const std::string notPePath = folder.WriteFile("notpe.exe", notPe.Build());

    const struct {
        std::string path;
        FailureKind kind;
        std::string message;
    } cases[] = {
        {folder.FilePath("missing.exe"), FailureKind::CannotOpen, "Cannot open source file !!"},
        {notPePath, FailureKind::NotPe, "Source file is not a valid PE format!!"},
    };
    for (const auto& c : cases) {
        TImportList list;
        // Filled beforehand, so a reader that cleared its outputs before checking the file would
        // show here.
        list.Dlls.push_back({"KEPT.dll", 0, {}, {}});
        std::int32_t count = 7;
        const Status read = ReadImports(c.path, list, count);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().Kind, c.kind) << c.path;
        EXPECT_EQ(read.error().Message, c.message) << c.path;
        EXPECT_EQ(count, 7) << c.path;
        EXPECT_EQ(DllNames(list), std::vector<std::string>{"KEPT.dll"}) << c.path;
    }
    EXPECT_STREQ(kImportCannotOpenText, "Cannot open source file !!");
    EXPECT_STREQ(kImportNotPeText, "Source file is not a valid PE format!!");
}

TEST(ReadImports, ClosesTheFileOnEveryPath) {
    PeImageBuilder builder = BuilderWithIdata();
    builder.AddImports(kIdataRva, {{"A.dll", {ImportedFunction::ByName("a")}}});
    const TempFile target = WriteTempFile(builder.Build());
    PeImageBuilder notPe;
    // The file opens and is rejected later, for its third signature byte, so the path that fails
    // with a file already open is tested as well as the one that never had it.
    notPe.Header().Signature = {'P', 'E', 1, 0};
    const std::string notPePath = target.Dir.WriteFile("notpe.exe", notPe.Build());

    const long before = OpenHandleCount();
    for (const std::string& path : {target.Path, notPePath, target.Dir.FilePath("missing.exe")}) {
        TImportList list;
        std::int32_t count = 0;
        static_cast<void>(ReadImports(path, list, count));
        EXPECT_EQ(OpenHandleCount(), before) << path;
    }
}

// A load reads the summary and the imports through one source; from memory
// they must come out as from the file, down to the last line of the report.
TEST(ReadImports, ASourceInMemoryReadsAsTheFile) {
    PeImageBuilder cut;
    cut.AddSection(".idata", 0x1000, kIdataRva, 0x200, kIdataOffset, kDataSectionFlags);
    cut.AddImports(kIdataRva, {{"A.dll", {ImportedFunction::ByName("first"), ImportedFunction::ByOrdinal(7)}},
                               {"B.dll", {ImportedFunction::ByName("second")}}});
    Bytes cutImage = cut.Build();
    // 0x30 is 48 bytes: the descriptors of A.dll and B.dll take 40, and the closing one is cut
    // after 8. The lists and names behind them are gone as well, so this compares how the two
    // sources behave at the end of their data.
    cutImage.resize(kIdataOffset + 0x30);  // the directory runs off the end
    PeImageBuilder notPe;
    notPe.Header().Signature = {'P', 'E', 1, 0};

    const struct {
        std::string what;
        Bytes image;
    } cases[] = {
        {"hello.exe", ReadWholeFile(RealFixturePath("hello.exe"))},
        {"byordinal.exe", ReadWholeFile(RealFixturePath("byordinal.exe"))},
        {"tinylib.dll", ReadWholeFile(RealFixturePath("tinylib.dll"))},
        {"cut.exe", cutImage},
        {"notpe.exe", notPe.Build()},
        {"empty.exe", {}},
    };
    for (const auto& c : cases) {
        const TempDir folder;
        // The memory read gets this same path, so whatever is derived from the name agrees in both
        // reports.
        const std::string path = folder.WriteFile(c.what, c.image);
        TFileStruct fromFile;
        ReadPeInfo(path, fromFile);
        ImportRead fileRead;
        fileRead.failure = FailureOf(ReadImports(path, fileRead.list, fileRead.count));

        TFileStruct fromMemory;
        const ImportRead memoryRead = ReadImportsFromMemory(c.image, path, fromMemory);

        EXPECT_EQ(fromMemory.Status, fromFile.Status) << c.what;
        EXPECT_EQ(memoryRead.failure, fileRead.failure) << c.what;
        EXPECT_EQ(memoryRead.count, fileRead.count) << c.what;
        EXPECT_EQ(memoryRead.list.Reason, fileRead.list.Reason) << c.what;
        if (fromFile.Status == kStatusLoaded) {
            EXPECT_EQ(BuildReportLines(fromMemory, memoryRead.list), BuildReportLines(fromFile, fileRead.list))
                << c.what;
        }
    }
}

TEST(ReadImports, AnOpenSourceFailsAsItsSummaryDid) {
    PeImageBuilder builder = BuilderWithIdata();
    builder.AddImports(kIdataRva, {{"A.dll", {ImportedFunction::ByName("a")}}});
    const Bytes image = builder.Build();
    BinaryFile open;
    open.OpenBytes(image);
    TFileStruct loaded;
    ReadPeInfo(open, loaded);
    ASSERT_EQ(loaded.Status, kStatusLoaded);
    // Same fields as the good summary apart from Status, so Status alone must turn the read away.
    TFileStruct notPe = loaded;
    notPe.Status = kStatusNotPe;
    TFileStruct unread;

    // Never opened, and paired with a good summary, so the failure has to come from the source
    // itself.
    BinaryFile closed;
    const struct {
        const char* what;
        BinaryFile& source;
        const TFileStruct& summary;
        FailureKind kind;
    } cases[] = {
        {"summary not a PE file", open, notPe, FailureKind::NotPe},
        {"summary never read", open, unread, FailureKind::CannotOpen},
        {"source closed", closed, loaded, FailureKind::CannotOpen},
    };
    for (const auto& c : cases) {
        TImportList list;
        list.Dlls.push_back({"KEPT.dll", 0, {}, {}});
        std::int32_t count = 7;
        EXPECT_EQ(FailureOf(ReadImports(c.source, c.summary, list, count)), c.kind) << c.what;
        EXPECT_EQ(count, 7) << c.what;
        EXPECT_EQ(DllNames(list), std::vector<std::string>{"KEPT.dll"}) << c.what;
    }
}

// Truncated and Reason belong together and must both go back, or a list used again could report a
// limit that the new read never met.
TEST(ClearImportList, EmptiesTheListAndItsLimit) {
    TImportList list;
    TFunctionEntry function;
    function.Name = "f";
    list.Dlls.push_back({"A.dll", 1, {function}, {}});
    list.Truncated = true;
    list.Reason = ImportLimit::EndOfFile;
    ClearImportList(list);
    EXPECT_TRUE(list.Dlls.empty());
    EXPECT_FALSE(list.Truncated);
    EXPECT_EQ(list.Reason, ImportLimit::None);
}

}  // namespace
