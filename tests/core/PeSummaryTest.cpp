// ReadPeInfo: the status of a file, every header value at its offset, and the
// section table of damaged and hostile files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "OpenHandles.h"
#include "PeBuilder.h"
#include "pe/PeSummary.h"
#include "pe/Structures.h"

namespace {

// The reader takes a path, not a buffer, so the image first goes through a temporary file. The
// status is not checked here, so a caller also gets a record back for an image that was refused
// and must look at Status itself where that matters.
TFileStruct ReadSummary(const Bytes& image) {
    const TempFile target = WriteTempFile(image);
    TFileStruct summary;
    ReadPeInfo(target.Path, summary);
    return summary;
}

// Replaces all four signature bytes of an otherwise default image, so a change of status between
// two calls can only come from the signature.
Bytes ImageWithSignature(std::array<std::uint8_t, 4> signature) {
    PeImageBuilder builder;
    builder.Header().Signature = signature;
    return builder.Build();
}

// The image is taken by value, so the caller keeps its full-length copy. A size above the image's
// own would grow it with zeros instead of cutting it.
Bytes Truncated(Bytes image, std::size_t size) {
    image.resize(size);
    return image;
}

// e_lfanew pointing at the last bytes of a file that holds "PE" there.
Bytes SignatureAtEnd(Bytes tail) {
    // 0x40 bytes is exactly a DOS header, whose last four bytes, at 0x3C, are e_lfanew. The tail
    // therefore starts at the first byte after it, and the file is 0x40 plus the tail long: 0x43
    // for a three-byte tail.
    Bytes image(0x40, 0);
    PutString(image, 0, "MZ");
    PutFields(image, 0, kDosHeaderFields, false, {{"e_lfanew", 0x40}});
    PutBytes(image, 0x40, tail);
    return image;
}

// Together the cases pin down what decides the status: the three bytes 'P', 'E', 0 at e_lfanew,
// all present in the file. Neither the DOS signature nor the fourth signature byte has a say.
TEST(ReadPeInfo, StatusTellsAMissingFileANonPeFileAndALoadedOne) {
    PeImageBuilder plain;
    const Bytes valid = plain.Build();
    PeImageBuilder noMz;
    noMz.Header().DosSignature = {'X', 'Y'};
    // e_lfanew changed after the build, so that it points outside the file.
    const auto withPeOffset = [&valid](std::uint32_t peOffset) {
        // Each call works on a fresh copy of the valid image, so the changed offsets do not pile
        // up.
        Bytes image = valid;
        PutFields(image, 0, kDosHeaderFields, false, {{"e_lfanew", peOffset}});
        return image;
    };

    // As signed 32-bit numbers, 0xFFFFFFF0 is -16 and 0x80000000 is the smallest value, so both
    // must be refused before they serve as a position. An offset equal to the file size is the
    // first one with no byte behind it. The two SignatureAtEnd rows differ by one byte: the zero
    // after "PE" has to be in the file, although header values further on may lie past the end.
    const struct {
        const char* what;
        Bytes image;
        std::uint8_t status;
    } cases[] = {
        {"built image", valid, kStatusLoaded},
        {"no MZ: the DOS signature is not examined", noMz.Build(), kStatusLoaded},
        {"fourth signature byte not examined", ImageWithSignature({'P', 'E', 0, 'X'}), kStatusLoaded},
        {"PE followed by a non-zero byte", ImageWithSignature({'P', 'E', 'X', 0}), kStatusNotPe},
        {"lower-case pe", ImageWithSignature({'p', 'e', 0, 0}), kStatusNotPe},
        {"Pe", ImageWithSignature({'P', 'e', 0, 0}), kStatusNotPe},
        {"NE signature", ImageWithSignature({'N', 'E', 0, 0}), kStatusNotPe},
        {"e_lfanew past the end", withPeOffset(0x10000), kStatusNotPe},
        {"e_lfanew negative", withPeOffset(0xFFFFFFF0), kStatusNotPe},
        {"e_lfanew most negative", withPeOffset(0x80000000), kStatusNotPe},
        {"e_lfanew at the end", withPeOffset(static_cast<std::uint32_t>(valid.size())), kStatusNotPe},
        {"e_lfanew at the DOS header", withPeOffset(0), kStatusNotPe},
        {"PE as the last two bytes, no zero after", SignatureAtEnd({'P', 'E'}), kStatusNotPe},
        {"PE and zero as the last three bytes", SignatureAtEnd({'P', 'E', 0}), kStatusLoaded},
        {"file shorter than the e_lfanew field", Bytes{'M', 'Z'}, kStatusNotPe},
        {"empty file", Bytes{}, kStatusNotPe},
    };
    // The description is printed on a mismatch, since the status numbers alone would not tell
    // which image failed.
    for (const auto& c : cases) EXPECT_EQ(ReadSummary(c.image).Status, c.status) << c.what;
}

// The record is filled beforehand with values a fresh one would not have. FileName and PeOffset
// must survive, while Status starts as loaded, so the failure status can only come from the call
// itself.
TEST(ReadPeInfo, AFileThatCannotBeOpenedLeavesTheRecordAlone) {
    const TempDir folder;
    // The second path is the folder itself. Linux lets a program open a directory for reading and
    // fails only at the read, so a successful open is not enough to call the file readable.
    for (const std::string& path : {folder.FilePath("missing.exe"), folder.Path()}) {
        TFileStruct summary;
        summary.FileName = "kept";
        summary.PeOffset = 7;
        summary.Status = kStatusLoaded;
        ReadPeInfo(path, summary);
        EXPECT_EQ(summary.Status, kStatusCannotOpen) << path;
        EXPECT_EQ(summary.FileName, "kept") << path;
        EXPECT_EQ(summary.PeOffset, 7) << path;
    }
}

// The messages are compared character for character, so a changed letter or space in them fails
// here.
TEST(SummaryStatus, GivesTheProgramsSentenceForEachStatus) {
    const struct {
        std::uint8_t status;
        std::optional<FailureKind> kind;
        std::string message;
    } cases[] = {
        {kStatusLoaded, std::nullopt, ""},
        {kStatusNotPe, FailureKind::NotPe, "The specified file isn'nt a valid PE format !!"},
        {kStatusCannotOpen, FailureKind::CannotOpen, "Cannot open the specified file !!"},
    };
    for (const auto& c : cases) {
        TFileStruct summary;
        summary.Status = c.status;
        const Status status = SummaryStatus(summary);
        // The status is a one-byte integer, which a stream would print as a character; int{} makes
        // the failure message show a number. The ASSERT also keeps the lines below from reading an
        // error that a good status does not have.
        ASSERT_EQ(status.ok(), !c.kind) << int{c.status};
        // An empty kind marks the loaded case, which carries no error to compare.
        if (!c.kind) continue;
        EXPECT_EQ(status.error().Kind, *c.kind) << int{c.status};
        EXPECT_EQ(status.error().Message, c.message);
    }
}

// Two texts are checked for each failure: the general sentence in Message and the particular cause
// in Reason. The PE signature decides whether a file loads; a missing "MZ" only explains why a
// file without that signature was refused.
TEST(ReadPeInfo, SaysWhyAFileDidNotLoad) {
    const TempDir folder;
    // The smallest file with a whole DOS header. Its e_lfanew, written at 0x3C, is 0x80, which
    // lies past the end at 0x40, so "MZ" is found but no PE signature can be.
    Bytes mzOnly(0x40, 0);
    PutString(mzOnly, 0, "MZ");
    Put32(mzOnly, 0x3C, 0x80);
    Bytes farOffset = mzOnly;
    // The offset must appear in the text as the unsigned 0xFFFFFFF0, not as -16.
    Put32(farOffset, 0x3C, 0xFFFFFFF0);
    Bytes peWithoutMz = PeImageBuilder().Build();
    // Only the first two bytes change; e_lfanew still leads to a valid PE signature.
    PutString(peWithoutMz, 0, "ZM");
    // The one-byte file holds just the 'M', so half a signature counts as none. An empty file gets
    // a cause of its own instead of a missing signature.
    const struct {
        const char* name;
        std::string path;
        LoadProblemKind kind;
        std::string text;
    } cases[] = {
        {"missing", folder.FilePath("missing.exe"), LoadProblemKind::OsError, "No such file or directory"},
        {"a folder", folder.Path(), LoadProblemKind::Directory, "is a directory"},
        {"empty", folder.WriteFile("empty", Bytes{}), LoadProblemKind::Empty, "the file is empty"},
        {"one byte", folder.WriteFile("one", Bytes{'M'}), LoadProblemKind::NoMzSignature, "no MZ signature"},
        {"text", folder.WriteFile("text", Bytes{'h', 'i'}), LoadProblemKind::NoMzSignature, "no MZ signature"},
        {"MZ, nothing at e_lfanew", folder.WriteFile("mz", mzOnly), LoadProblemKind::NoPeSignature,
         "no PE signature at 0x80"},
        {"e_lfanew past any file", folder.WriteFile("far", farOffset), LoadProblemKind::NoPeSignature,
         "no PE signature at 0xFFFFFFF0"},
        // The loader does not look at "MZ"; neither does the reader.
        {"a PE signature without MZ", folder.WriteFile("nomz", peWithoutMz), LoadProblemKind::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFileStruct summary;
        ReadPeInfo(c.path, summary);
        EXPECT_EQ(summary.Problem.Kind, c.kind);
        EXPECT_EQ(LoadProblemText(summary.Problem), c.text);
        const Status status = SummaryStatus(summary);
        EXPECT_EQ(status.ok(), c.kind == LoadProblemKind::None);
        // A loaded file has no error, so Reason and Message may only be read on failure.
        if (!status) {
            EXPECT_EQ(status.error().Reason, c.text);
            // The sentence itself stays the program's own: the command line prints it as it was.
            EXPECT_TRUE(status.error().Message == kCannotOpenTargetText || status.error().Message == kNotPeTargetText);
        }
    }
}

// The image is a complete one with a wrong signature, so it has a name, a size and header values
// that could have been stored. The record must still hold its defaults, FileSize included.
TEST(ReadPeInfo, ANonPeFileFillsNothingButTheStatus) {
    TFileStruct summary = ReadSummary(ImageWithSignature({'p', 'e', 0, 0}));
    EXPECT_EQ(summary.Status, kStatusNotPe);
    EXPECT_EQ(summary.FileName, "");
    EXPECT_EQ(summary.PeOffset, 0);
    EXPECT_EQ(summary.FileSize, 0);
    EXPECT_TRUE(summary.Sections.empty());
}

// Every field gets a value of its own, so a field read from the wrong offset
// or with the wrong width shows.
TEST(ReadPeInfo, ReadsEveryHeaderValueFromItsOffset) {
    // The header starts at 0x100 instead of the default 0x80 and the optional header is 0xF0 bytes
    // instead of 0xE0, so a reader with fixed positions would miss the section table.
    PeImageBuilder builder;
    PeHeaderValues& h = builder.Header();
    h.PeOffset = 0x100;
    h.TimeDateStamp = 0x11223344;
    h.SizeOfOptionalHeader = 0xF0;
    h.Characteristics = 0x2102;
    h.EntryPoint = 0x00001234;
    h.BaseOfCode = 0x00001100;
    h.BaseOfData = 0x00002200;
    h.ImageBase = 0x10000000;
    h.SectionAlignment = 0x2000;
    h.FileAlignment = 0x400;
    h.SizeOfImage = 0x00045000;
    h.SizeOfHeaders = 0x600;
    // The top bit is set on purpose: the record keeps this value in a signed 32-bit field, so it
    // comes back negative and is compared through a cast below.
    h.CheckSum = 0xCAFEF00D;
    h.Subsystem = 3;
    // Each directory has its own address and size. Index 3 sits between the resource entry and
    // later ones and holds 0x9999, so a reader that is off by one entry there picks up a value no
    // assertion accepts.
    builder.SetDataDirectory(kExportDirectory, 0x3100, 0x31)
        .SetDataDirectory(kImportDirectory, 0x3200, 0x32)
        .SetDataDirectory(kResourceDirectory, 0x3300, 0x33)
        .SetDataDirectory(3, 0x9999, 0x99)  // exceptions: not part of the summary
        .SetDataDirectory(kTlsDirectory, 0x3400, 0x34)
        .SetDataDirectory(kIatDirectory, 0x3500, 0x35);
    // The numbers are virtual size, RVA, raw size, file offset and flags. The raw data starts at
    // 0x600, right where SizeOfHeaders ends.
    builder.AddSection(".text", 0x1500, 0x2000, 0x1600, 0x600, kCodeSectionFlags);
    const Bytes image = builder.Build();

    // The name contains a space and must come back whole, without its folder.
    const TempFile target = WriteTempFile(image, "some name.dll");
    TFileStruct s;
    ReadPeInfo(target.Path, s);
    // Stops here if the file did not load, since the comparisons below would only report default
    // values.
    ASSERT_EQ(s.Status, kStatusLoaded);
    EXPECT_EQ(s.FileName, "some name.dll");
    EXPECT_EQ(s.PeOffset, 0x100);
    // 24 is the 4-byte signature plus the 20-byte COFF header, so the table is expected at 0x100 +
    // 0x18 + 0xF0 = 0x208.
    EXPECT_EQ(s.SectionTableOffset, 0x100 + 24 + 0xF0);
    EXPECT_EQ(s.FileSize, static_cast<std::int32_t>(image.size()));
    EXPECT_EQ(s.NumberOfSections, 1);
    EXPECT_EQ(s.TimeDateStamp, 0x11223344);
    EXPECT_EQ(s.SizeOfOptionalHeader, 0xF0);
    EXPECT_EQ(s.Characteristics, 0x2102);
    EXPECT_EQ(s.Magic, 0x10B);
    EXPECT_EQ(s.EntryPoint, 0x1234);
    EXPECT_EQ(s.BaseOfCode, 0x1100);
    EXPECT_EQ(s.BaseOfData, 0x2200);
    EXPECT_EQ(s.ImageBase, 0x10000000);
    EXPECT_EQ(s.SectionAlignment, 0x2000);
    EXPECT_EQ(s.FileAlignment, 0x400);
    EXPECT_EQ(s.SizeOfImage, 0x45000);
    EXPECT_EQ(s.SizeOfHeaders, 0x600);
    EXPECT_EQ(s.CheckSum, static_cast<std::int32_t>(0xCAFEF00D));
    EXPECT_EQ(s.Subsystem, 3);
    EXPECT_EQ(s.ExportTable, 0x3100);
    EXPECT_EQ(s.ExportTableSize, 0x31);
    EXPECT_EQ(s.ImportTable, 0x3200);
    EXPECT_EQ(s.ImportTableSize, 0x32);
    EXPECT_EQ(s.Resources, 0x3300);
    EXPECT_EQ(s.ResourcesSize, 0x33);
    EXPECT_EQ(s.TlsTable, 0x3400);
    EXPECT_EQ(s.TlsTableSize, 0x34);
    EXPECT_EQ(s.Iat, 0x3500);
    EXPECT_EQ(s.IatSize, 0x35);
    EXPECT_FALSE(s.IsPe32Plus());
    EXPECT_FALSE(s.SectionsTruncated);
    EXPECT_FALSE(s.FileSizeClamped);
    // The count has to be right before Sections[0] may be touched.
    ASSERT_EQ(s.Sections.size(), 1u);
    EXPECT_EQ(s.Sections[0].Name, ".text");
    EXPECT_EQ(s.Sections[0].VSize, 0x1500);
}

// The same sum with the default layout: 0x80 + 0x18 + 0xE0 = 0x178. Other tests here rely on that
// position.
TEST(ReadPeInfo, SectionTableFollowsTheOptionalHeader) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x10, 0x1000, 0x200, 0x400, 0);
    const TFileStruct summary = ReadSummary(builder.Build());
    EXPECT_EQ(summary.PeOffset, 0x80);
    EXPECT_EQ(summary.SizeOfOptionalHeader, 0xE0);
    EXPECT_EQ(summary.SectionTableOffset, 0x178);
}

TEST(ReadPeInfo, ReadsSectionHeadersInTableOrder) {
    PeImageBuilder builder;
    // The name fills its field and has no terminator, and the VSize bytes behind it are 0x11
    // rather than zero. A reader that looked for a zero instead of stopping at 8 bytes would
    // return a longer name.
    builder.AddSection("ABCDEFGH", 0x11111111, 0x1000, 0x200, 0x400, 0xE0000020);
    builder.AddSection(".data", 0x300, 0x3000, 0x400, 0x600, kDataSectionFlags);
    // This RVA is below that of the section before it, so a reader that sorted by address would
    // change the order. The empty name must not end the table either.
    builder.AddSection("", 0x10, 0x2000, 0x200, 0xA00, 0);
    // The length argument is needed: from a plain literal the string would stop at the zero and
    // hold only "AB". With it, "CD" goes in behind the zero, and the reader must cut the name
    // there.
    builder.AddSection(std::string("AB\0CD", 5), 0x10, 0x5000, 0, 0, 0x80);
    const TFileStruct summary = ReadSummary(builder.Build());

    ASSERT_EQ(summary.Sections.size(), 4u);
    const TSectionEntry& full = summary.Sections[0];
    EXPECT_EQ(full.Name, "ABCDEFGH");  // fills all 8 bytes and runs on into VSize in the file
    EXPECT_EQ(full.VSize, 0x11111111);
    EXPECT_EQ(full.VOffset, 0x1000);
    EXPECT_EQ(full.RSize, 0x200);
    EXPECT_EQ(full.ROffset, 0x400);
    EXPECT_EQ(full.Flags, static_cast<std::int32_t>(0xE0000020));
    const TSectionEntry& data = summary.Sections[1];
    EXPECT_EQ(data.Name, ".data");
    EXPECT_EQ(data.VSize, 0x300);
    EXPECT_EQ(data.VOffset, 0x3000);
    EXPECT_EQ(data.RSize, 0x400);
    EXPECT_EQ(data.ROffset, 0x600);
    EXPECT_EQ(data.Flags, static_cast<std::int32_t>(kDataSectionFlags));
    EXPECT_EQ(summary.Sections[2].Name, "");
    EXPECT_EQ(summary.Sections[2].VOffset, 0x2000);
    EXPECT_EQ(summary.Sections[3].Name, "AB");
    EXPECT_EQ(summary.Sections[3].Flags, 0x80);
}

// A count of zero is a valid image and not a truncated table.
TEST(ReadPeInfo, NoSectionsGivesAnEmptyTable) {
    PeImageBuilder builder;
    const TFileStruct summary = ReadSummary(builder.Build());
    EXPECT_EQ(summary.Status, kStatusLoaded);
    EXPECT_EQ(summary.NumberOfSections, 0);
    EXPECT_TRUE(summary.Sections.empty());
    EXPECT_FALSE(summary.SectionsTruncated);
}

TEST(ReadPeInfo, AllSectionsAreReadBeyondTwenty) {
    PeImageBuilder builder;
    // The 40 headers of 40 bytes run from 0x178 to 0x178 + 0x640 = 0x7B8, so the header area is
    // enlarged to hold them.
    builder.Header().SizeOfHeaders = 0x1000;
    for (std::uint32_t i = 0; i < 40; ++i)
        builder.AddSection("S" + std::to_string(i), 0x100, 0x1000 * (i + 1), 0, 0, 0);
    const TFileStruct summary = ReadSummary(builder.Build());
    EXPECT_EQ(summary.NumberOfSections, 40);
    ASSERT_EQ(summary.Sections.size(), 40u);
    EXPECT_EQ(summary.Sections[39].Name, "S39");
    // Section i is placed at 0x1000 * (i + 1), so the last one, with i = 39, is at 0x28000.
    EXPECT_EQ(summary.Sections[39].VOffset, 0x28000);
    EXPECT_FALSE(summary.SectionsTruncated);
}

// Four sections are declared but only three are added, and the file is then cut inside the third
// header. NumberOfSections keeps the declared value, while Sections has only the headers with at
// least one byte in the file, so the two may differ and code must loop over Sections.
TEST(ReadPeInfo, ATableRunningPastTheEndKeepsTheHeadersThatStartInside) {
    PeImageBuilder builder;
    builder.Header().NumberOfSections = 4;
    builder.AddSection(".one", 0x100, 0x1000, 0, 0, 1);
    builder.AddSection(".two", 0x200, 0x2000, 0, 0, 2);
    builder.AddSection(".three", 0x300, 0x3000, 0, 0, 3);
    // The file ends 12 bytes into the third header: its name and VSize are whole.
    const Bytes image = builder.Build();
    // With the table at 0x178, header 2 starts at 0x1C8 and the cut falls at 0x1D4, after 8 bytes
    // of name and 4 of VSize. A fourth header would start at 0x1F0, past the end, and gets no
    // entry.
    const TFileStruct summary = ReadSummary(Truncated(image, SectionHeaderOffset(image, 2) + 12));
    EXPECT_EQ(summary.Status, kStatusLoaded);
    EXPECT_EQ(summary.NumberOfSections, 4);
    EXPECT_TRUE(summary.SectionsTruncated);
    ASSERT_EQ(summary.Sections.size(), 3u);
    EXPECT_EQ(summary.Sections[1].Name, ".two");
    EXPECT_EQ(summary.Sections[1].Flags, 2);
    EXPECT_EQ(summary.Sections[2].Name, ".three");
    EXPECT_EQ(summary.Sections[2].VSize, 0x300);
    EXPECT_EQ(summary.Sections[2].VOffset, 0);  // wholly past the end
    EXPECT_EQ(summary.Sections[2].Flags, 0);
}

// The loop has to be bounded by the file and not just by the declared count. The last header kept
// starts 8 bytes before the end at 0x400, so only its name field is there; the next would start at
// 0x420.
TEST(ReadPeInfo, The65535SectionsOfASmallFileStopAtItsEnd) {
    PeImageBuilder builder;
    builder.Header().NumberOfSections = 0xFFFF;
    const TFileStruct summary = ReadSummary(builder.Build());  // 0x400 bytes
    EXPECT_EQ(summary.NumberOfSections, 0xFFFF);
    EXPECT_TRUE(summary.SectionsTruncated);
    // Headers start at 0x178, 0x1A0, ... 0x3F8: 17 of them start inside.
    EXPECT_EQ(summary.Sections.size(), 17u);
}

TEST(ReadPeInfo, HeadersPastTheEndReadAsZero) {
    // "PE", 0 are the last three bytes: every header value lies past the end.
    const TFileStruct summary = ReadSummary(SignatureAtEnd({'P', 'E', 0}));
    // The three bytes are enough for the status, even though the signature's fourth byte would
    // already be at 0x43, the end of the file.
    ASSERT_EQ(summary.Status, kStatusLoaded);
    EXPECT_EQ(summary.PeOffset, 0x40);
    EXPECT_EQ(summary.FileSize, 0x43);
    // The count reads as zero like the other values, so no section is looked for.
    EXPECT_EQ(summary.NumberOfSections, 0);
    EXPECT_EQ(summary.ImageBase, 0);
    EXPECT_TRUE(summary.Sections.empty());
}

// The magic 0x20B alone marks the 64-bit layout, and the file loads like a 32-bit one.
TEST(ReadPeInfo, DetectsAPe32PlusImage) {
    PeImageBuilder builder;
    builder.Pe32Plus();
    const TFileStruct summary = ReadSummary(builder.Build());
    EXPECT_EQ(summary.Status, kStatusLoaded);
    EXPECT_EQ(summary.Magic, 0x20B);
    EXPECT_TRUE(summary.IsPe32Plus());
}

TEST(ReadPeInfo, ReadsTheDataDirectoriesWhereTheMagicPutsThem) {
    // A PE32+ optional header keeps NumberOfRvaAndSizes and the directories
    // 16 bytes further on; entries past the declared count read as zero.
    struct Case {
        const char* What;
        std::uint16_t Magic;
        std::uint32_t Declared;
        std::uint32_t ExpectedCount;
    };
    const Case cases[] = {
        {"PE32, all sixteen", 0x10B, 16, 16},
        {"PE32, three declared", 0x10B, 3, 3},
        {"PE32, more than sixteen declared", 0x10B, 0xFFFFFFFF, 16},
        {"PE32+, all sixteen", 0x20B, 16, 16},
        {"PE32+, none declared", 0x20B, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PeImageBuilder builder;
        // 0xF0 is the full size of a PE32+ optional header and leaves 16 spare bytes in a PE32
        // one. With the same size in each case, the reader has only the magic to tell the layouts
        // apart.
        builder.Header().SizeOfOptionalHeader = 0xF0;
        if (c.Magic == 0x20B) builder.Pe32Plus();
        builder.Header().NumberOfRvaAndSizes = c.Declared;
        // All sixteen entries are set even when fewer are declared. An undeclared one must
        // therefore read as zero because the reader respects the count, not because nothing was
        // put there.
        for (std::uint32_t i = 0; i < 16; ++i) builder.SetDataDirectory(i, 0x1000 * (i + 1), i + 1);
        const TFileStruct summary = ReadSummary(builder.Build());
        EXPECT_EQ(summary.DataDirectoryCount, c.ExpectedCount);
        for (std::uint32_t i = 0; i < 16; ++i) {
            // With three declared, entry 2 is expected as {0x3000, 3}, but entry 3 as zeros
            // although {0x4000, 4} was set for it. A declared 0xFFFFFFFF is held to the sixteen
            // entries that exist.
            const TDataDirectory expected =
                i < c.ExpectedCount ? TDataDirectory{0x1000 * (i + 1), i + 1} : TDataDirectory{};
            EXPECT_EQ(summary.DataDirectories[i], expected) << "directory " << i;
        }
    }
}

TEST(ReadPeInfo, ClosesTheFileOnEveryPath) {
    PeImageBuilder builder;
    const TempFile loaded = WriteTempFile(builder.Build());
    const TempFile notPe = WriteTempFile(ImageWithSignature({'p', 'e', 0, 0}));
    // Taken after the fixtures are written, so their creation cannot shift it. Counting opens a
    // descriptor for the directory listing itself, but it does so each time, and the comparison
    // cancels it out.
    const long before = OpenHandleCount();
    // One path for each outcome: loaded, refused for its signature, and never opened.
    for (const std::string& path : {loaded.Path, notPe.Path, loaded.Dir.FilePath("missing")}) {
        TFileStruct summary;
        ReadPeInfo(path, summary);
        EXPECT_EQ(OpenHandleCount(), before) << path;
    }
}

TEST(ReadPeInfo, AFileOver2GiBClampsItsSize) {
    PeImageBuilder builder;
    const TempFile target = WriteTempFile(builder.Build());
    // Extends the file to 0x80000010 bytes, just above what a signed 32-bit size can hold. The
    // added part is a hole, so it takes almost no disk space where the file system supports that;
    // elsewhere the test is skipped. The 1 is shifted as a 64-bit value because 1 << 31 does not
    // fit in an int.
    if (truncate(target.Path.c_str(), (std::int64_t{1} << 31) + 0x10) != 0)
        GTEST_SKIP() << "no sparse file of 2 GiB here";
    TFileStruct summary;
    ReadPeInfo(target.Path, summary);
    EXPECT_EQ(summary.Status, kStatusLoaded);
    EXPECT_TRUE(summary.FileSizeClamped);
    // The size stops at 0x7FFFFFFF instead of wrapping to a negative number, and FileSizeClamped
    // tells this apart from a file of exactly that size. The headers at the front still load.
    EXPECT_EQ(summary.FileSize, INT32_MAX);
}

// A path without a slash is returned whole, and one that ends in a slash gives an empty name.
TEST(FileNameOfPath, KeepsTheTextAfterTheLastSlash) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/tmp/a/target.exe", "target.exe"},
        {"target.exe", "target.exe"},
        {"/tmp/a/", ""},
        // Only '/' separates: these are whole names of files on this system.
        {"/tmp/a:b.exe", "a:b.exe"},
        {"/tmp/back\\slash.exe", "back\\slash.exe"},
        {"C:\\Windows\\notepad.exe", "C:\\Windows\\notepad.exe"},
        {"C:notepad.exe", "C:notepad.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameOfPath(c.path), c.name) << c.path;
}

}  // namespace
