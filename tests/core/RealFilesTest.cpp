// The committed PE32 files of tests/fixtures/real/, built by mingw-w64 (see
// build.sh there). Every expected figure below was read from the files with
// two independent parsers, readpe (pev 0.81) and pefile 2023.2.7, which agree
// on all of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "pe/PeSummary.h"
#include "read/AddressConversion.h"
#include "read/Imports.h"

namespace {

// The numbers are unsigned so that flags such as 0xC0000040 can stand in a braced list without a
// narrowing error. The record keeps them signed, hence the casts where they are compared.
struct ExpectedSection {
    const char* name;
    std::uint32_t vSize, vOffset, rSize, rOffset, flags;
};

// One DLL in the order of the import table. Only the first and last function names are kept; with
// the count between them they show a list that starts late, stops early or skips an entry.
struct ExpectedDll {
    const char* name;
    int functionCount;
    const char* firstName;  // "" for an import by ordinal
    const char* lastName;
};

// The rows below are filled by position, so a member added or moved here shifts the numbers after
// it, and many of them would still compile. Values that are equal in all three files, such as
// PeOffset or the alignments, are written in the test instead.
struct ExpectedFile {
    const char* file;
    std::int32_t fileSize;
    std::int32_t numberOfSections;
    std::int32_t characteristics;
    std::int32_t entryPoint;
    std::int32_t baseOfData;
    std::uint32_t imageBase;
    std::int32_t sizeOfImage;
    std::uint32_t checkSum;
    std::int32_t exportTable, exportTableSize;
    std::int32_t importTable, importTableSize;
    std::int32_t tlsTable, iat, iatSize;
    std::vector<ExpectedDll> dlls;
};

// A local static is built on the first call and then shared, so each test sees the same table by
// reference.
const std::vector<ExpectedFile>& RealFiles() {
    static const std::vector<ExpectedFile> files = {
        {"hello.exe",
         0xAC00,
         9,
         0x30E,
         0x14B0,
         0x9000,
         0x400000,
         0x12000,
         0x196A3,
         0,
         0,
         0xE000,
         0x624,
         0xA064,
         0xE124,
         0xE8,
         {{"KERNEL32.dll", 20, "DeleteCriticalSection", "WideCharToMultiByte"},
          {"msvcrt.dll", 36, "__getmainargs", "wcslen"}}},
        {"byordinal.exe",
         0xAC00,
         9,
         0x30E,
         0x14B0,
         0x9000,
         0x400000,
         0x12000,
         0xE3DA,
         0,
         0,
         0xE000,
         0x658,
         0xA04C,
         0xE140,
         0xF0,
         {{"KERNEL32.dll", 19, "DeleteCriticalSection", "WideCharToMultiByte"},
          {"msvcrt.dll", 36, "__getmainargs", "wcslen"},
          {"tinylib.dll", 2, "", "TinyAnswer"}}},
        {"tinylib.dll",
         0x3800,
         10,
         0x230E,
         0x1390,
         0x3000,
         0x66F00000,
         0xC000,
         0x5CF9,
         0x7000,
         0x4DD,
         0x8000,
         0x314,
         0x4048,
         0x80AC,
         0x70,
         {{"KERNEL32.dll", 13, "DeleteCriticalSection", "VirtualQuery"}, {"msvcrt.dll", 13, "_amsg_exit", "vfprintf"}}},
    };
    return files;
}

// Each comparison prints the file name, because one loop covers all the files and the line of a
// failure would not tell them apart.
TEST(RealFiles, SummaryValues) {
    for (const ExpectedFile& e : RealFiles()) {
        TFileStruct s;
        ReadPeInfo(RealFixturePath(e.file), s);
        // A file that did not load ends the test here; otherwise the defaults would fail nearly
        // each line that follows.
        ASSERT_EQ(s.Status, kStatusLoaded) << e.file;
        EXPECT_EQ(s.FileName, e.file);
        EXPECT_EQ(s.FileSize, e.fileSize) << e.file;
        EXPECT_EQ(s.PeOffset, 0x80) << e.file;
        // 0x80 for the PE offset, 0x18 for the signature and COFF header, and 0xE0 for the
        // optional header add up to 0x178.
        EXPECT_EQ(s.SectionTableOffset, 0x178) << e.file;
        EXPECT_EQ(s.NumberOfSections, e.numberOfSections) << e.file;
        EXPECT_EQ(s.TimeDateStamp, 0) << e.file;  // linked with --no-insert-timestamp
        EXPECT_EQ(s.SizeOfOptionalHeader, 0xE0) << e.file;
        EXPECT_EQ(s.Characteristics, e.characteristics) << e.file;
        EXPECT_EQ(s.Magic, 0x10B) << e.file;
        EXPECT_EQ(s.EntryPoint, e.entryPoint) << e.file;
        EXPECT_EQ(s.BaseOfCode, 0x1000) << e.file;
        EXPECT_EQ(s.BaseOfData, e.baseOfData) << e.file;
        // The table holds the base unsigned and the record holds it signed, so both sides must
        // have the same type. The same goes for the checksum below.
        EXPECT_EQ(s.ImageBase, static_cast<std::int32_t>(e.imageBase)) << e.file;
        EXPECT_EQ(s.SectionAlignment, 0x1000) << e.file;
        EXPECT_EQ(s.FileAlignment, 0x200) << e.file;
        EXPECT_EQ(s.SizeOfImage, e.sizeOfImage) << e.file;
        EXPECT_EQ(s.SizeOfHeaders, 0x400) << e.file;
        EXPECT_EQ(s.CheckSum, static_cast<std::int32_t>(e.checkSum)) << e.file;
        EXPECT_EQ(s.Subsystem, 3) << e.file;  // console
        EXPECT_EQ(s.ExportTable, e.exportTable) << e.file;
        EXPECT_EQ(s.ExportTableSize, e.exportTableSize) << e.file;
        EXPECT_EQ(s.ImportTable, e.importTable) << e.file;
        EXPECT_EQ(s.ImportTableSize, e.importTableSize) << e.file;
        EXPECT_EQ(s.Resources, 0) << e.file;
        EXPECT_EQ(s.ResourcesSize, 0) << e.file;
        EXPECT_EQ(s.TlsTable, e.tlsTable) << e.file;
        EXPECT_EQ(s.TlsTableSize, 0x18) << e.file;
        EXPECT_EQ(s.Iat, e.iat) << e.file;
        EXPECT_EQ(s.IatSize, e.iatSize) << e.file;
        // The sections actually read must match the declared count, which the NumberOfSections
        // check above does not show.
        EXPECT_EQ(s.Sections.size(), static_cast<std::size_t>(e.numberOfSections)) << e.file;
        EXPECT_FALSE(s.SectionsTruncated) << e.file;
    }
}

TEST(RealFiles, SectionTableOfTheConsoleExe) {
    // The columns are virtual size, RVA, raw size, file offset and flags. The rows can be checked
    // against each other: .text needs 0x7134 bytes, which the file alignment of 0x200 rounds up to
    // 0x7200, so .data starts at 0x400 + 0x7200 = 0x7600. The last section ends at 0xA600 + 0x600
    // = 0xAC00, the size of the file. .bss has a virtual size but no bytes in the file, so its raw
    // size and offset are both zero.
    const ExpectedSection expected[] = {
        {".text", 0x7134, 0x1000, 0x7200, 0x400, 0x60000060},
        {".data", 0x54, 0x9000, 0x200, 0x7600, 0xC0000040},
        {".rdata", 0xA28, 0xA000, 0xC00, 0x7800, 0x40000040},
        {".eh_fram", 0x1584, 0xB000, 0x1600, 0x8400, 0x40000040},  // ".eh_frame" cut to 8 by the linker
        {".bss", 0xA74, 0xD000, 0, 0, 0xC0000080},
        {".idata", 0x624, 0xE000, 0x800, 0x9A00, 0xC0000040},
        {".CRT", 0x30, 0xF000, 0x200, 0xA200, 0xC0000040},
        {".tls", 0x8, 0x10000, 0x200, 0xA400, 0xC0000040},
        {".reloc", 0x424, 0x11000, 0x600, 0xA600, 0x42000040},
    };
    TFileStruct s;
    ReadPeInfo(RealFixturePath("hello.exe"), s);
    // Guards the indexing below: a shorter table would otherwise be read past its end.
    ASSERT_EQ(s.Sections.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TSectionEntry& actual = s.Sections[i];
        EXPECT_EQ(actual.Name, expected[i].name) << i;
        EXPECT_EQ(actual.VSize, static_cast<std::int32_t>(expected[i].vSize)) << i;
        EXPECT_EQ(actual.VOffset, static_cast<std::int32_t>(expected[i].vOffset)) << i;
        EXPECT_EQ(actual.RSize, static_cast<std::int32_t>(expected[i].rSize)) << i;
        EXPECT_EQ(actual.ROffset, static_cast<std::int32_t>(expected[i].rOffset)) << i;
        EXPECT_EQ(actual.Flags, static_cast<std::int32_t>(expected[i].flags)) << i;
    }
    // The import directory lies at the start of .idata.
    EXPECT_EQ(RvaToOffset(s, s.ImportTable), 0x9A00);
    // The way back must lead to the same place: 0x9A00 is 0 bytes into .idata, whose RVA is
    // 0xE000.
    EXPECT_EQ(OffsetToRva(s, 0x9A00), 0xE000);
}

TEST(RealFiles, Imports) {
    for (const ExpectedFile& e : RealFiles()) {
        TImportList list;
        // Starts at -1, a value no file is expected to have, so a count that was never written
        // cannot pass.
        std::int32_t count = -1;
        ASSERT_TRUE(ReadImports(RealFixturePath(e.file), list, count).ok()) << e.file;
        EXPECT_FALSE(list.Truncated) << e.file;
        EXPECT_EQ(count, static_cast<std::int32_t>(e.dlls.size())) << e.file;
        // The loop indexes both lists with the same i, so a difference in length has to stop the
        // test first.
        ASSERT_EQ(list.Dlls.size(), e.dlls.size()) << e.file;
        for (std::size_t i = 0; i < e.dlls.size(); ++i) {
            const DLLStruct& dll = list.Dlls[i];
            const ExpectedDll& expected = e.dlls[i];
            EXPECT_EQ(dll.Name, expected.name) << e.file;
            ASSERT_EQ(dll.FunctionCount, expected.functionCount) << e.file << " " << expected.name;
            // FunctionCount and the list are separate members and must agree. This check also
            // guards front() and back(), which are undefined on an empty vector; each expected
            // count is above zero.
            ASSERT_EQ(dll.Functions.size(), static_cast<std::size_t>(expected.functionCount));
            EXPECT_EQ(dll.Functions.front().Name, expected.firstName) << e.file << " " << expected.name;
            EXPECT_EQ(dll.Functions.back().Name, expected.lastName) << e.file << " " << expected.name;
        }
    }
}

// Checks how the two kinds of import are told apart in the record. An import by ordinal has an
// empty name and keeps its raw 32-bit thunk, flag included.
TEST(RealFiles, AnImportByOrdinalOnly) {
    TImportList list;
    std::int32_t count = 0;
    ASSERT_TRUE(ReadImports(RealFixturePath("byordinal.exe"), list, count).ok());
    // tinylib.dll is the third DLL in the file, so index 2 needs exactly this many.
    ASSERT_EQ(list.Dlls.size(), 3u);
    const DLLStruct& tinylib = list.Dlls[2];
    ASSERT_EQ(tinylib.Functions.size(), 2u);
    EXPECT_EQ(tinylib.Functions[0].Name, "");
    EXPECT_EQ(tinylib.Functions[0].Ordinal, 0x8000012Au);  // TinyAdd @298 NONAME
    // Bit 31 of 0x8000012A is the ordinal flag, and the low 16 bits are the number: 0x12A = 298.
    EXPECT_EQ(tinylib.Functions[0].OrdinalNumber(), 298u);
    // For an import by name the ordinal stays 0, so a non-zero value marks an import by ordinal.
    EXPECT_EQ(tinylib.Functions[1].Ordinal, 0u);
}

}  // namespace
