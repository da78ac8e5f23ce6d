// 64-bit (PE32+) images: the optional header's own layout, 64-bit import
// thunks, the converter's 64-bit VAs, and a save that writes 8 bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PeBuilder.h"
#include "pe/HeaderFieldTable.h"
#include "pe/PeSummary.h"
#include "read/AddressConversion.h"
#include "read/Imports.h"

namespace {

void Put64(Bytes& bytes, std::size_t offset, std::uint64_t value) {
    Put32(bytes, offset, static_cast<std::uint32_t>(value));
    Put32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint64_t FieldValue(const TFileStruct& s, std::string_view jsonKey) {
    for (const HeaderField& field : kHeaderFields) {
        if (field.JsonKey == jsonKey) return s.FieldValues[IndexOfField(field)];
    }
    ADD_FAILURE() << jsonKey;
    return 0;
}

// A PE32+ image with one data section at RVA 0x1000 (file 0x400), its
// 8-byte sizes with both halves set; magic, when given, is then written over
// the PE32+ layout.
Bytes Pe32PlusImage(std::uint16_t magic = 0x20B) {
    PeImageBuilder builder;
    builder.Pe32Plus(0x0000000140000000);
    PeHeaderValues& header = builder.Header();
    header.Machine = 0x8664;
    header.SizeOfImage = 0x2000;
    header.Subsystem = 3;
    header.SizeOfStackReserve = 0x0000001200200000;
    header.SizeOfStackCommit = 0x1000;
    header.SizeOfHeapReserve = 0x0000003400100000;
    header.SizeOfHeapCommit = 0x2000;
    builder.AddSection(".data", 0x1000, 0x1000, 0x400, 0x400, kDataSectionFlags);
    builder.SetDataDirectory(kImportDirectory, 0x1000, 40);
    builder.SetDataDirectory(kIatDirectory, 0x1100, 0x20);
    Bytes image = builder.Build();
    SetHeaderField(image, "Magic", magic);
    return image;
}

TFileStruct SummaryOf(const Bytes& image) {
    const TempFile file = WriteTempFile(image);
    TFileStruct s;
    ReadPeInfo(file.Path, s);
    return s;
}

TEST(Pe32Plus, EveryLayoutDifferenceIsReadAtItsOwnPosition) {
    const TFileStruct s = SummaryOf(Pe32PlusImage());
    ASSERT_TRUE(s.IsPe32Plus());
    struct Case {
        const char* Key;
        std::uint64_t Expected;
    };
    for (const Case& c : {Case{"imageBase", 0x140000000},
                          {"sizeOfStackReserve", 0x1200200000},
                          {"sizeOfStackCommit", 0x1000},
                          {"sizeOfHeapReserve", 0x3400100000},
                          {"sizeOfHeapCommit", 0x2000},
                          {"numberOfRvaAndSizes", 16},
                          {"loaderFlags", 0},
                          {"sectionAlignment", 0x1000},
                          {"subsystem", 3},
                          {"baseOfData", 0}}) {
        EXPECT_EQ(FieldValue(s, c.Key), c.Expected) << c.Key;
    }
    EXPECT_EQ(s.ImageBase64, 0x140000000u);
    EXPECT_FALSE(LayoutOf(kHeaderFields[4], s).Exists());  // Base Of Data
    EXPECT_EQ(s.ImportTable, 0x1000);
    EXPECT_EQ(s.ImportTableSize, 40);
    EXPECT_EQ(s.Iat, 0x1100);
    EXPECT_EQ(s.IatSize, 0x20);
}

TEST(Pe32Plus, AnotherMagicKeepsThePe32Positions) {
    const TFileStruct s = SummaryOf(Pe32PlusImage(0x107));
    EXPECT_FALSE(s.IsPe32Plus());
    EXPECT_EQ(FieldValue(s, "imageBase"), 0x1u);  // the high half of the 64-bit base, read at 0x34
    EXPECT_EQ(s.ImportTable, 0);                  // 0x80 holds LoaderFlags in this image
}

// Import data in the section at RVA 0x1000: one descriptor, the DLL name at
// 0x1040, hint/name entries at 0x1060 and 0x1070, the thunks at 0x1100.
TEST(Pe32Plus, ThunksAreQuadWordsWithTheOrdinalFlagInBit63) {
    Bytes image = Pe32PlusImage();
    const std::size_t file = 0x400;  // RVA 0x1000
    PutImportDescriptor(image, file, 0, {{"nameRva", 0x1040}, {"firstThunk", 0x1100}});
    PutCString(image, file + 0x40, "tiny.dll");
    PutCString(image, file + 0x62, "ByName");
    PutCString(image, file + 0x72, "HighBit31");
    Put64(image, file + 0x100, 0x1060);               // a name
    Put64(image, file + 0x108, 0x800000000000012Au);  // ordinal 298
    Put64(image, file + 0x110, 0x0000000080001070u);  // bit 31 is not the flag: a name at 0x1070
    Put64(image, file + 0x118, 0x800000000000FFFFu);  // ordinal 65535
    Put64(image, file + 0x120, 0);

    const TempFile target = WriteTempFile(image);
    TImportList list;
    std::int32_t count = 0;
    ASSERT_TRUE(ReadImports(target.Path, list, count).ok());
    ASSERT_EQ(count, 1);
    const DLLStruct& dll = list.Dlls[0];
    EXPECT_EQ(dll.Name, "tiny.dll");
    ASSERT_EQ(dll.Functions.size(), 4u);
    EXPECT_EQ(dll.Functions[0].Name, "ByName");
    EXPECT_TRUE(dll.Functions[1].Name.empty());
    EXPECT_EQ(dll.Functions[1].OrdinalNumber(), 298u);
    EXPECT_EQ(dll.Functions[2].Name, "HighBit31");
    EXPECT_EQ(dll.Functions[3].OrdinalNumber(), 0xFFFFu);
    EXPECT_FALSE(list.Truncated);
}

TEST(Pe32Plus, ConverterUsesTheWholeImageBase) {
    const TFileStruct s = SummaryOf(Pe32PlusImage());
    const auto fromRva = ConvertAddress(s, AddressKind::Rva, 0x1234);
    ASSERT_TRUE(fromRva);
    EXPECT_EQ(fromRva->Va, 0x140001234u);
    EXPECT_EQ(fromRva->Offset, 0x634u);
    const auto fromVa = ConvertAddress(s, AddressKind::Va, 0x140001234);
    ASSERT_TRUE(fromVa);
    EXPECT_EQ(fromVa->Rva, 0x1234u);
    // Below the image base, or an RVA past 32 bits: no section holds it.
    EXPECT_FALSE(ConvertAddress(s, AddressKind::Va, 0x1234));
    EXPECT_FALSE(ConvertAddress(s, AddressKind::Va, 0x240001234));
}

TEST(Pe32Plus, RealProgramImportsByOrdinalAndByName) {
    TImportList list;
    std::int32_t count = 0;
    ASSERT_TRUE(ReadImports(RealFixturePath("byordinal64.exe"), list, count).ok());
    const DLLStruct* tiny = nullptr;
    for (const DLLStruct& dll : list.Dlls) {
        if (dll.Name == "tinylib64.dll") tiny = &dll;
    }
    ASSERT_NE(tiny, nullptr);
    ASSERT_EQ(tiny->Functions.size(), 2u);
    EXPECT_EQ(tiny->Functions[0].Ordinal, 0x800000000000012Au);  // TinyAdd @298 NONAME
    EXPECT_EQ(tiny->Functions[1].Name, "TinyAnswer");
}

}  // namespace
