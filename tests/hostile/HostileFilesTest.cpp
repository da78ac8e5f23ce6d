// Malformed, truncated and deliberately hostile files: every reader must end
// quickly with a correct result, a status or an incomplete-list note.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "DirectoryImages.h"
#include "PeBuilder.h"
#include "Utiles.h"
#include "pe/Structures.h"
#include "triage/FileContents.h"

namespace {

// A valid image with .text and .idata, one DLL with two functions.
PeImageBuilder BaseImage() {
    PeImageBuilder builder;
    // .text takes file offsets 0x400 to 0x600 and .idata 0x600 to 0x800, so RVA 0x2000 is file
    // offset 0x600. Cases that cut the file or move its headers rely on this layout.
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".idata", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags);
    // The import data starts exactly where .idata does. One function by name and one by ordinal
    // take the import walk through both kinds of thunk.
    builder.AddImports(
        0x2000, {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess"), ImportedFunction::ByOrdinal(0x12A)}}});
    return builder;
}

// What one run leaves behind for a case's check, which sees nothing else of the run. The parts
// after the imports stay at their defaults when the file isn't recognised as PE, so a check on
// them also needs the file to have loaded.
struct Outcome {
    std::int64_t FileSize = 0;
    // Compared with FileSize to show that no part of the file was fetched twice. It holds only for
    // the reads made before it is taken, not for those of Contents.
    std::uint64_t BytesRead = 0;  // by the load's summary and import walk, through one cached handle
    TFileStruct Summary;
    TImportList Imports;
    std::int32_t DllCount = 0;
    // Starts as a failure so that an Outcome whose imports were not read can't pass for a success.
    Status ImportsStatus = Failure{FailureKind::CannotOpen, "not read"};
    std::size_t ReportLines = 0;
    // The other directories, the overlay and the checksum, read after the
    // imports through the same handle.
    TFileContents Contents;
    // Rebuild cases only: the rebuilder's outcome, the target before and
    // after, and every name left in the target's folder.
    std::optional<Result<RebuildSizes>> Rebuilt;
    // Both are whole-file images, so a refused rebuild can be compared byte for byte with what
    // stood there before. They stay empty when no rebuild took place.
    Bytes Before;
    Bytes After;
    std::vector<std::string> FolderAfter;
};

// The load as the window and the command line make it: one handle with a
// page cache, the summary, then the imports.
Outcome LoadEverything(const std::string& path) {
    Outcome outcome;
    BinaryFile source;
    source.Open(path, OpenMode::ReadOnly);
    // Switched on before the first read, because BytesRead is judged against the file's size and
    // the shared import lists are walked many times over.
    source.EnableReadCache();
    // The summary has to come first: the import walk, the directories and the address conversions
    // all take it as their map of the file.
    ReadPeInfo(source, outcome.Summary);
    // Called even when the summary found no PE file, since the refusal is itself a result: the
    // 10-byte case expects a failure of kind NotPe here.
    outcome.ImportsStatus = ReadImports(source, outcome.Summary, outcome.Imports, outcome.DllCount);
    outcome.FileSize = source.Size();
    // Taken before ReadFileContents runs. Moved below it, the count would include the other
    // directories' reads, and the checks that compare it with the file's size would measure
    // something else.
    outcome.BytesRead = source.BytesRead();
    // The report, the directories and the conversions work from headers that were really read, so
    // they are run for loaded files only.
    if (outcome.Summary.Status == kStatusLoaded) {
        outcome.ReportLines = BuildReportLines(outcome.Summary, outcome.Imports).size();
        outcome.Contents = ReadFileContents(source, outcome.Summary);
        // Zero, two usual section starts, a negative value and the largest 32-bit one. The results
        // are dropped: what counts is that both conversions return for such input, whatever the
        // section table holds.
        for (std::int32_t a : {0, 0x1000, 0x2000, -1, 0x7FFFFFFF}) {
            (void)RvaToOffset(outcome.Summary, a);
            (void)OffsetToRva(outcome.Summary, a);
        }
    }
    return outcome;
}

// One row of the test table. The image is made by a function and not stored as bytes, because the
// whole table exists before the first test runs: stored images would keep two of 64 MB in memory
// throughout.
struct HostileCase {
    std::string name;  // also the test's name, its other characters made '_'
    std::function<Bytes()> make;
    // Runs last, after the rebuild if there is one, on an Outcome that is complete by then.
    std::function<void(const Outcome&)> check;
    // When set, the target is then rebuilt from these rows (the window's
    // section list, edited at will), answering Yes to the virtual sizes.
    std::function<std::vector<SectionRow>(const TFileStruct&)> rebuildRows = {};
};

// What a failure's "GetParam() = " shows.
void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

// Keeps the names of the cases made in a loop apart, as parameterised tests need distinct names.
// The longest text, "0xFFFFFFFF" and its closing zero, takes 11 of the 16 characters.
std::string HexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// e_lfanew, which may point anywhere.
void PutPeOffset(Bytes& image, std::uint64_t offset) {
    PutFields(image, 0, kDosHeaderFields, false, {{"e_lfanew", offset}});
}

// The iterator's order is unspecified. That does no harm while the result is compared with a list
// of one name; a folder expected to hold more would need sorting first.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The rebuilder must either refuse and leave the target as it was, or leave
// a PE file with exactly the rows' sections; never a temporary file.
void ExpectSoundRebuild(const Outcome& o, std::size_t rows) {
    // Empty when the image did not load, because the test rebuilds loaded files only. So this also
    // checks that the case got as far as the rebuilder.
    ASSERT_TRUE(o.Rebuilt.has_value());
    // Holds for success and refusal alike: the target has its folder to itself, so a leftover
    // working file would show up as a second name.
    EXPECT_EQ(o.FolderAfter, std::vector<std::string>{"target.exe"});
    // A refusal must say why and must not have touched a single byte of the target.
    if (!o.Rebuilt->ok()) {
        EXPECT_FALSE(o.Rebuilt->error().Message.empty());
        EXPECT_EQ(o.After, o.Before);
        return;
    }
    // The size the rebuilder reports has to be the size on disk, not an estimate made before
    // writing.
    EXPECT_EQ(static_cast<std::int64_t>(o.After.size()), o.Rebuilt->value().NewSize);
    // The result is written to a fresh file and read back by the ordinary reader, so the rebuilt
    // headers are judged by what the reader makes of them and not by the rebuilder's own word.
    const TempFile rebuilt = WriteTempFile(o.After);
    TFileStruct summary;
    ReadPeInfo(rebuilt.Path, summary);
    ASSERT_EQ(summary.Status, kStatusLoaded);
    EXPECT_EQ(summary.NumberOfSections, static_cast<std::int32_t>(rows));
}

// Linux gives ru_maxrss in KiB. It is the process's high-water mark and does not fall again, so
// when several cases run in one process, the figure after a small case may stem from an earlier
// large one.
long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts the entries actually stored, which is what the cap on the total limits, and not the
// FunctionCount each DLL reports.
std::size_t TotalFunctions(const TImportList& list) {
    std::size_t total = 0;
    for (const DLLStruct& dll : list.Dlls) total += dll.Functions.size();
    return total;
}

// One section maps the whole file at RVA = offset + 0xC00; 17 descriptors
// share the list of 65,536 entries at 0x10000, and entry j names the
// hint/name entry at nameOffset(j).
template <typename NameOffset>
Bytes SharedListImage(std::uint32_t size, NameOffset nameOffset) {
    // The section's RVA 0x1000 less its file offset 0x400. Adding it to an offset in the file
    // gives the RVA to store there.
    constexpr std::uint32_t kRvaDelta = 0xC00;
    constexpr std::uint32_t kList = 0x10000;
    PeImageBuilder builder;
    builder.AddSection(".idata", size, 0x1000, size - 0x400, 0x400, kDataSectionFlags);
    // Room for the 17 descriptors and a closing zero one, 20 bytes each.
    builder.SetDataDirectory(kImportDirectory, 0x400 + kRvaDelta, 20 * 18);
    Bytes image = builder.Build();
    // Past the descriptor table, which ends at 0x400 + 20 * 18 = 0x568.
    PutCString(image, 0x600, "SHARED.dll");
    for (std::uint32_t d = 0; d < 17; ++d)
        PutImportDescriptor(image, 0x400, d, {{"nameRva", 0x600 + kRvaDelta}, {"firstThunk", kList + kRvaDelta}});
    // The list fills 0x10000 to 0x50000, so nameOffset must give places outside that range. The 17
    // DLLs together offer 17 * 65,536 = 1,114,112 entries; the callers expect kMaxTotalFunctions
    // to stop the walk before they run out.
    for (std::uint32_t j = 0; j < 65536; ++j) Put32(image, kList + 4 * j, nameOffset(j) + kRvaDelta);
    return image;
}

// Builds the table: the loading cases first, then those that rebuild, then the other directories.
// The stored lambdas outlive this function, so they must capture locals such as peOffset and
// directoryImage by value; a reference would dangle by the time a test runs.
std::vector<HostileCase> Cases() {
    std::vector<HostileCase> cases;
    // It starts with the right two letters but has 10 bytes where a DOS header needs 64, so the
    // letters alone must not be enough.
    cases.push_back({"file shorter than 64 bytes", [] { return Bytes{'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0}; },
                     [](const Outcome& o) {
                         EXPECT_EQ(o.Summary.Status, kStatusNotPe);
                         EXPECT_EQ(o.ImportsStatus.error().Kind, FailureKind::NotPe);
                     }});
    cases.push_back(
        {"empty file", [] { return Bytes{}; }, [](const Outcome& o) { EXPECT_EQ(o.Summary.Status, kStatusNotPe); }});
    // As signed 32-bit numbers the first is the lowest negative one and the second is -1. The
    // third, 1 MiB, is positive but far past this small image, whose section data ends at 0x800.
    for (std::uint32_t peOffset : {0x80000000u, 0xFFFFFFFFu, 0x00100000u}) {
        cases.push_back({"signature offset " + HexText(peOffset) + " negative or past the end",
                         [peOffset] {
                             Bytes image = BaseImage().Build();
                             PutPeOffset(image, peOffset);
                             return image;
                         },
                         [](const Outcome& o) { EXPECT_EQ(o.Summary.Status, kStatusNotPe); }});
    }
    cases.push_back({"signature offset 2 bytes before the end",
                     [] {
                         Bytes image = BaseImage().Build();
                         PutString(image, image.size(), "PE");
                         // Worked out after the two letters were appended, so size - 2 is the
                         // place of the 'P'. The signature is four bytes long, "PE" and two zeros,
                         // and only half of it is there.
                         PutPeOffset(image, image.size() - 2);
                         return image;
                     },
                     [](const Outcome& o) { EXPECT_EQ(o.Summary.Status, kStatusNotPe); }});
    cases.push_back({"PE32+ headers cut right after the magic",
                     [] {
                         PeImageBuilder builder = BaseImage();
                         builder.Pe32Plus();
                         Bytes image = builder.Build();
                         // Keeps the two bytes of Magic and drops all that follows: the rest of
                         // the optional header, the data directories and the section table.
                         image.resize(HeaderFieldOffset(image, "Magic") + 2);
                         return image;
                     },
                     [](const Outcome& o) {
                         // The magic alone settles the format. With no import directory left to
                         // read, the file still loads, just without DLLs.
                         EXPECT_EQ(o.Summary.Status, kStatusLoaded);
                         EXPECT_TRUE(o.Summary.IsPe32Plus());
                         EXPECT_EQ(o.DllCount, 0);
                     }});
    cases.push_back({"PE32+ thunk list of non-zero quad words up to the end of the file",
                     [] {
                         PeImageBuilder builder;
                         builder.Pe32Plus();
                         builder.AddSection(".idata", 0x1000, 0x1000, 0x1000, 0x400, kDataSectionFlags);
                         // A directory size of 0, yet the check expects one DLL: the walk has to
                         // go by the descriptors and their closing zero, not by the declared size.
                         builder.SetDataDirectory(kImportDirectory, 0x1000, 0);
                         Bytes image = builder.Build();
                         // The DLL's name lies past the closing descriptor.
                         PutImportDescriptor(image, 0x400, 0, {{"nameRva", 0x1030}, {"firstThunk", 0x1040}});
                         // Offset 0x430 is RVA 0x1030. The descriptor at 0x400 and the zero one
                         // after it end at 0x428, so the name doesn't disturb the close of the
                         // table.
                         PutCString(image, 0x400 + 0x30, "a.dll");
                         // From RVA 0x1040 on, each quad word reads 0x4141414141414141: not zero,
                         // and with bit 63 clear a name's RVA that no section holds. There are
                         // (0x1400 - 0x440) / 8 = 504 of them and then the file ends, which must
                         // be the reason given.
                         for (std::size_t at = 0x440; at < image.size(); ++at) image[at] = 0x41;
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_EQ(o.Summary.Status, kStatusLoaded);
                         ASSERT_EQ(o.DllCount, 1);
                         EXPECT_TRUE(o.Imports.Truncated);
                         EXPECT_EQ(o.Imports.Reason, ImportLimit::EndOfFile);
                     }});
    cases.push_back({"NumberOfSections 0",
                     [] {
                         PeImageBuilder builder = BaseImage();
                         builder.Header().NumberOfSections = 0;
                         return builder.Build();
                     },
                     [](const Outcome& o) {
                         EXPECT_EQ(o.Summary.Status, kStatusLoaded);
                         EXPECT_TRUE(o.Summary.Sections.empty());
                         EXPECT_EQ(o.DllCount, 0);  // no section maps the import table
                     }});
    cases.push_back({"NumberOfSections 65535 in a small file",
                     [] {
                         PeImageBuilder builder = BaseImage();
                         builder.Header().NumberOfSections = 0xFFFF;
                         return builder.Build();
                     },
                     [](const Outcome& o) {
                         // The summary keeps the count the header declares. 65,535 headers of 40
                         // bytes would need about 2.6 MB, so the list of sections holds fewer and
                         // says so.
                         EXPECT_EQ(o.Summary.NumberOfSections, 0xFFFF);
                         EXPECT_TRUE(o.Summary.SectionsTruncated);
                         EXPECT_LT(o.Summary.Sections.size(), 0xFFFFu);
                     }});
    cases.push_back({"SizeOfOptionalHeader 0xFFFF puts the table past the end",
                     [] {
                         PeImageBuilder builder = BaseImage();
                         builder.Header().SizeOfOptionalHeader = 0xFFFF;
                         Bytes image = builder.Build();
                         image.resize(0x1000);  // the table would stand at 0x1007F
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_EQ(o.Summary.Status, kStatusLoaded);
                         // The PE header stands at 0x80; signature and file header take 4 + 20
                         // bytes. The table's offset is thus 0x80 + 24 + 0xFFFF = 0x10097. It is
                         // reported as the header implies it, although the file ends at 0x1000.
                         EXPECT_EQ(o.Summary.SectionTableOffset, 0x80 + 24 + 0xFFFF);
                         EXPECT_TRUE(o.Summary.SectionsTruncated);
                         EXPECT_TRUE(o.Summary.Sections.empty());
                         EXPECT_EQ(o.DllCount, 0);
                     }});
    cases.push_back({"import directory runs off the end of the file",
                     [] {
                         // Descriptors with non-zero names up to the last byte, no closing one;
                         // the section claims more raw data than the file holds.
                         PeImageBuilder builder;
                         builder.AddSection(".idata", 0x1000, 0x1000, 0x1000, 0x400, kDataSectionFlags);
                         builder.SetDataDirectory(kImportDirectory, 0x1000, 0x28);
                         Bytes image = builder.Build();
                         // Leaves 0x200 bytes of the 0x1000 the section declares.
                         image.resize(0x600);
                         const std::size_t size = StructSize(kImportDescriptorFields, false);
                         // 0x200 bytes hold 25 whole descriptors of 20 bytes. The 12 bytes left
                         // over are too few for another, so the walk meets the end of the file and
                         // not a closing descriptor.
                         for (std::size_t d = 0; 0x400 + size * (d + 1) <= 0x600; ++d)
                             PutImportDescriptor(image, 0x400, d, {{"nameRva", 0x1100}});
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_TRUE(o.Imports.Truncated);
                         EXPECT_EQ(o.Imports.Reason, ImportLimit::EndOfFile);
                         // The descriptors read before the cut are kept; running out of file must
                         // not empty the list.
                         EXPECT_GT(o.DllCount, 0);
                     }});
    cases.push_back({"descriptor and thunk RVAs of 0x80000000 and more",
                     [] {
                         PeImageBuilder builder;
                         builder.AddSection(".idata", 0x1000, 0x1000, 0x200, 0x400, kDataSectionFlags);
                         builder.SetDataDirectory(kImportDirectory, 0x1000, 0x3C);
                         Bytes image = builder.Build();
                         // A few 4-byte steps from 0xFFFFFFF0 pass 32 bits: 0xFFFFFFF0 + 16 is 0
                         // when it wraps, so address sums on this path need care. The DLL itself
                         // stays in the list, with an empty name and no functions.
                         PutImportDescriptor(image, 0x400, 0, {{"nameRva", 0x80000000}, {"firstThunk", 0xFFFFFFF0}});
                         // A name and thunks in the section.
                         PutImportDescriptor(image, 0x400, 1, {{"nameRva", 0x1100}, {"firstThunk", 0x1180}});
                         Put32(image, 0x580, 0x90000000);  // a "name" RVA in no section
                         // In a PE32 thunk, bit 31 marks an import by ordinal, so this one stands
                         // for ordinal 0xFFFF and leads to no name.
                         Put32(image, 0x584, 0xFFFFFFFF);
                         return image;
                     },
                     [](const Outcome& o) {
                         ASSERT_EQ(o.DllCount, 2);
                         EXPECT_EQ(o.Imports.Dlls[0].Name, "");
                         EXPECT_EQ(o.Imports.Dlls[0].FunctionCount, 0);
                         // The two entries at 0x580 and 0x584 count as functions even without a
                         // name; the zero after them ends the list.
                         ASSERT_EQ(o.Imports.Dlls[1].FunctionCount, 2);
                         EXPECT_EQ(o.Imports.Dlls[1].Functions[0].Name, "");
                         EXPECT_EQ(o.Imports.Dlls[1].Functions[1].Name, "");
                     }});
    cases.push_back({"names without a terminating zero up to the end of a 64 MB file",
                     [] {
                         PeImageBuilder builder;
                         constexpr std::uint32_t kSize = 64u << 20;
                         // The raw size leaves out the 0x400 bytes of headers, so the file as a
                         // whole comes to kSize.
                         builder.AddSection(".idata", kSize, 0x1000, kSize - 0x400, 0x400, kDataSectionFlags);
                         builder.SetDataDirectory(kImportDirectory, 0x1000, 0x28);
                         Bytes image = builder.Build();
                         // One run of 'A' from 0x1000 to the last byte, with no zero anywhere in
                         // it.
                         std::fill(image.begin() + 0x1000, image.end(), std::uint8_t{'A'});
                         // RVA r lies at file offset r - 0xC00.
                         // The name in the endless run, the thunks at 0xC00.
                         PutImportDescriptor(image, 0x400, 0, {{"nameRva", 0x1C00}, {"firstThunk", 0x1800}});
                         // 64 thunks name the same endless run. Together with the DLL's name that
                         // makes 65 strings; without a cap on length, each would be scanned over
                         // nearly 64 MB, some 4 GB in all.
                         for (std::size_t k = 0; k < 64; ++k) Put32(image, 0xC00 + 4 * k, 0x1C00);
                         // Closes the list at 0xD00, before the run starts, so that the cut names
                         // are the only limit this file meets.
                         Put32(image, 0xC00 + 4 * 64, 0);
                         return image;
                     },
                     [](const Outcome& o) {
                         ASSERT_EQ(o.DllCount, 1);
                         EXPECT_EQ(o.Imports.Dlls[0].Name.size(), kMaxNameLength);
                         EXPECT_TRUE(o.Imports.Truncated);
                         EXPECT_EQ(o.Imports.Reason, ImportLimit::NameCut);
                         // A cut name marks the list as incomplete but does not stop it: all 64
                         // functions are still counted.
                         EXPECT_EQ(o.Imports.Dlls[0].FunctionCount, 64);
                     }});
    cases.push_back({"PE32+ thunk list of quad words filling a 64 MB file",
                     [] {
                         PeImageBuilder builder;
                         builder.Pe32Plus();
                         constexpr std::uint32_t kSize = 64u << 20;
                         builder.AddSection(".idata", kSize, 0x1000, kSize - 0x400, 0x400, kDataSectionFlags);
                         builder.SetDataDirectory(kImportDirectory, 0x1000, 0);
                         Bytes image = builder.Build();
                         // Name RVAs no section holds (bit 63 clear) from 0xC00 to the end.
                         std::fill(image.begin() + 0xC00, image.end(), std::uint8_t{'A'});
                         // The name at 0x800, the thunks at 0xC00.
                         PutImportDescriptor(image, 0x400, 0, {{"nameRva", 0x1400}, {"firstThunk", 0x1800}});
                         // Offset 0x800 is RVA 0x1400. It lies below the filled range, so this
                         // name is whole and no NameCut gets in the way of the expected reason.
                         PutCString(image, 0x800, "wide.dll");
                         return image;
                     },
                     [](const Outcome& o) {
                         ASSERT_EQ(o.DllCount, 1);
                         EXPECT_EQ(o.Imports.Dlls[0].Name, "wide.dll");
                         // The file offers about 8.4 million quad words, (64 MB - 0xC00) / 8. The
                         // cap per DLL has to end the list, since neither a zero nor the end of
                         // the file comes soon.
                         EXPECT_EQ(o.Imports.Dlls[0].Functions.size(), kMaxFunctionsPerDll);
                         EXPECT_TRUE(o.Imports.Truncated);
                         EXPECT_EQ(o.Imports.Reason, ImportLimit::TooManyFunctions);
                     }});
    cases.push_back({"thousands of descriptors pointing at the same data",
                     [] {
                         PeImageBuilder builder;
                         builder.AddSection(".idata", 0x40000, 0x1000, 0x40000, 0x400, kDataSectionFlags);
                         builder.SetDataDirectory(kImportDirectory, 0x1000, 20 * 5000);
                         Bytes image = builder.Build();
                         // Past the 5,000 descriptors and the zero one that closes them.
                         const std::size_t data = 0x400 + 20 * 5001;
                         PutCString(image, data, "SAME.dll");
                         const std::uint32_t nameRva = static_cast<std::uint32_t>(data - 0x400 + 0x1000);
                         // "SAME.dll" and its zero take 9 bytes, so the thunks 16 bytes on do not
                         // touch the name.
                         const std::uint32_t thunkRva = nameRva + 16;
                         // Short enough that the DLL cap, not the total of functions, stops the walk.
                         for (std::size_t k = 0; k < 50; ++k) Put32(image, data + 16 + 4 * k, 0x80000001);
                         // All descriptors share one name and one thunk list. Pointing back at
                         // data already seen is no reason to stop, so the walk goes on until
                         // kMaxDlls does it.
                         for (std::size_t d = 0; d < 5000; ++d)
                             PutImportDescriptor(image, 0x400, d, {{"nameRva", nameRva}, {"firstThunk", thunkRva}});
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_EQ(o.Imports.Dlls.size(), kMaxDlls);
                         EXPECT_TRUE(o.Imports.Truncated);
                         EXPECT_EQ(o.Imports.Reason, ImportLimit::TooManyDlls);
                         // The last DLL kept must be complete: the cap falls between DLLs and does
                         // not cut one short.
                         EXPECT_EQ(o.Imports.Dlls.back().Name, "SAME.dll");
                         EXPECT_EQ(o.Imports.Dlls.back().FunctionCount, 50);
                     }});
    cases.push_back({"17 descriptors share a list of 65,536 entries whose names lie a cache's span away (9 MB)",
                     [] {
                         // Each name lies 4 MiB past its list entry's page: a cache of 64
                         // pages of 64 KiB placed by page number would drop the list's page
                         // for every name, and read both again for the next entry.
                         constexpr std::uint32_t kPage = 0x10000;
                         // Entry 0 lies on page 1 and its name on page 65, at 0x410000; entry
                         // 16,384 lies on page 2 and its name on page 66. List page and name page
                         // are thus 64 apart throughout, which is the same slot when a page number
                         // is taken modulo 64.
                         const auto nameOffset = [](std::uint32_t j) {
                             const std::uint32_t listPage = (0x10000 + 4 * j) / kPage;
                             return (listPage + 64) * kPage + 16 * (j % 1024);
                         };
                         Bytes image = SharedListImage(9u << 20, nameOffset);
                         // Each of the four list pages has its own page of 1,024 names. The + 2
                         // skips the hint before the name; the longest, "F1023", with hint and
                         // closing zero takes 8 of the 16 bytes each entry has.
                         for (std::uint32_t j = 0; j < 1024; ++j) {
                             for (std::uint32_t listPage = 1; listPage <= 4; ++listPage)
                                 PutCString(image, (listPage + 64) * kPage + 16 * j + 2, "F" + std::to_string(j));
                         }
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_EQ(TotalFunctions(o.Imports), kMaxTotalFunctions);
                         EXPECT_EQ(o.Imports.Reason, ImportLimit::TooManyFunctions);
                         ASSERT_GE(o.Imports.Dlls.size(), 2u);
                         // Entry 1025 uses name 1025 % 1024 = 1. Taking it from the second DLL
                         // shows that names still come out right when the list is walked again.
                         EXPECT_EQ(o.Imports.Dlls[1].Functions.at(1025).Name, "F1");
                         EXPECT_LE(o.BytesRead, static_cast<std::uint64_t>(o.FileSize));  // no page read twice
                     }});
    cases.push_back({"17 descriptors share a list of 65,536 entries naming one 31-character string (512 KB)",
                     [] {
                         // Each entry points at the one hint/name entry at 0x800; the text itself
                         // starts two bytes on, at 0x802.
                         Bytes image = SharedListImage(512u << 10, [](std::uint32_t) { return 0x800u; });
                         PutCString(image, 0x802, std::string(31, 'A'));
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_EQ(TotalFunctions(o.Imports), kMaxTotalFunctions);
                         EXPECT_EQ(o.Imports.Reason, ImportLimit::TooManyFunctions);
                         std::size_t nameBytes = 0;
                         for (const DLLStruct& dll : o.Imports.Dlls) {
                             EXPECT_EQ(dll.Name, "SHARED.dll");
                             for (const TFunctionEntry& function : dll.Functions) nameBytes += function.Name.size();
                         }
                         // Each function must come with the full 31 characters, however often that
                         // string has been read before, so the total is exact and not just an
                         // upper bound.
                         EXPECT_EQ(nameBytes, kMaxTotalFunctions * 31);
                         EXPECT_LE(o.BytesRead, static_cast<std::uint64_t>(o.FileSize));
                     }});
    cases.push_back({"section table entirely past the end of the file",
                     [] {
                         PeImageBuilder builder = BaseImage();
                         Bytes image = builder.Build();
                         // The headers stay whole, so the file still declares two sections, but
                         // not a byte of their table is left.
                         image.resize(SectionHeaderOffset(image, 0));  // cut right before the table
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_EQ(o.Summary.Status, kStatusLoaded);
                         // The declared count and the sections really read are kept apart: 2 here,
                         // against an empty list.
                         EXPECT_EQ(o.Summary.NumberOfSections, 2);
                         EXPECT_TRUE(o.Summary.Sections.empty());
                         EXPECT_TRUE(o.Summary.SectionsTruncated);
                         EXPECT_EQ(o.DllCount, 0);
                     }});
    cases.push_back({"65535 sections and a long import list: the address lookups stay cheap",
                     [] {
                         PeImageBuilder builder;
                         builder.Header().NumberOfSections = 0xFFFF;
                         // Only the first section maps the import data, so every lookup
                         // walks the whole table from the last entry down.
                         Bytes image = builder.Build();
                         // At a multiple of 0x200, where the loader reads raw data from.
                         const std::size_t data = (SectionHeaderOffset(image, 0xFFFF) + 0x1FF) / 0x200 * 0x200;
                         for (std::size_t i = 0; i < 0xFFFF; ++i) {
                             // The other 65,534 sections all claim the same address, well away
                             // from the imports, so the lookup also has to cope with that many
                             // duplicates.
                             const std::uint32_t vOffset = i == 0 ? 0x100000 : 0x20000000;
                             SetSectionFields(
                                 image, i,
                                 {{"vSize", 0x1000}, {"vOffset", vOffset}, {"rSize", 0x10000}, {"rOffset", data}});
                         }
                         // The import directory at RVA 0x100000 = file offset data.
                         SetHeaderField(image, "Import.Rva", 0x100000);
                         PutImportDescriptor(image, data, 0, {{"nameRva", 0x100100}, {"firstThunk", 0x100200}});
                         PutCString(image, data + 0x100, "MANY.dll");
                         // Each entry names the same place as the DLL's name. The list is longer
                         // than the section's vSize of 0x1000 lets it be: from 0x200 on there is
                         // room for (0x1000 - 0x200) / 4 = 896 entries.
                         for (std::size_t k = 0; k < 5000; ++k) Put32(image, data + 0x200 + 4 * k, 0x100100);
                         // Gives the file all of the 0x10000 raw bytes the sections declare, so
                         // the end of the file plays no part.
                         image.resize(data + 0x10000);
                         return image;
                     },
                     [](const Outcome& o) {
                         // Each lookup is one search of the sorted sections: the list
                         // is read as far as the first section's memory reaches.
                         EXPECT_EQ(o.Summary.Sections.size(), 0xFFFFu);
                         EXPECT_EQ(o.DllCount, 1);
                         // Walking the table for each of 896 entries would take about 59 million
                         // steps (896 * 65,535). If a change brings such a walk back, this is
                         // where running into the work limit shows.
                         EXPECT_NE(o.Imports.Reason, ImportLimit::WorkLimit);
                     }});
    // The rebuilder with rows no real file has.
    const auto rowsOf = [](std::size_t count, SectionRow row) {
        // Gives back count copies of one row whatever the file holds. A row lists vSize, vOffset,
        // rOffset and rSize in that order, while AddSection takes the raw size before the raw
        // offset.
        return [count, row](const TFileStruct&) { return std::vector<SectionRow>(count, row); };
    };
    cases.push_back(
        {"rebuild: ROffset and RSize 0xFFFFFFFF", [] { return BaseImage().Build(); },
         [](const Outcome& o) {
             ExpectSoundRebuild(o, 1);
             // Nothing of the range lies in the file: four zero bytes are kept.
             ASSERT_TRUE(o.Rebuilt->ok()) << o.Rebuilt->error().Message;
             // 0x200 bytes of headers and the four bytes of data, with no padding after them.
             EXPECT_EQ(o.After.size(), 0x200u + 4);
             // The rebuilt header must declare the four bytes written, not the 0xFFFFFFFF the row
             // asked for.
             EXPECT_EQ(GetField(o.After, SectionHeaderOffset(o.After, 0), kSectionHeaderFields, false, "rSize"), 4u);
         },
         rowsOf(1, {".far", 0x1000, 0x1000, 0xFFFFFFFF, 0xFFFFFFFF, 0})});
    // The far range of the case above, now in as many rows as the 16-bit section count can hold.
    // Refusing and rebuilding both pass here, as long as the result is sound.
    cases.push_back({"rebuild: 65535 rows of ROffset and RSize 0xFFFFFFFF", [] { return BaseImage().Build(); },
                     [](const Outcome& o) { ExpectSoundRebuild(o, 0xFFFF); },
                     rowsOf(0xFFFF, {".far", 0x10, 0x1000, 0xFFFFFFFF, 0xFFFFFFFF, 0})});
    // The range ends at 0x400 + 0xFFFFFFFF = 0x1000003FF, past 32 bits. A wrapped end of 0x3FF
    // would lie before its own start.
    cases.push_back({"rebuild: a range from inside the file running 4 GiB on", [] { return BaseImage().Build(); },
                     [](const Outcome& o) {
                         ExpectSoundRebuild(o, 1);
                         // Refusing is not enough here: the range starts inside the file, so the
                         // rebuild has to go through with what is there.
                         ASSERT_TRUE(o.Rebuilt->ok()) << o.Rebuilt->error().Message;
                     },
                     rowsOf(1, {".long", 0x1000, 0x1000, 0x400, 0xFFFFFFFF, 0})});
    cases.push_back({"rebuild: 65535 overlapping rows over the whole file", [] { return BaseImage().Build(); },
                     [](const Outcome& o) {
                         ExpectSoundRebuild(o, 0xFFFF);
                         // Each row asks for the whole file. Copying 2 KB 65,535 times would make
                         // about 134 MB out of a tiny target, and the rebuilder has to refuse
                         // that.
                         EXPECT_FALSE(o.Rebuilt->ok());
                     },
                     rowsOf(0xFFFF, {".all", 0x10, 0x1000, 0, 0xFFFFFFFF, 0})});
    cases.push_back({"rebuild: every size zero", [] { return BaseImage().Build(); },
                     [](const Outcome& o) {
                         // Sections without data still count: both rows must be in the new table.
                         ExpectSoundRebuild(o, 2);
                         ASSERT_TRUE(o.Rebuilt->ok()) << o.Rebuilt->error().Message;
                         // The first data offset.
                         EXPECT_EQ(
                             GetField(o.After, SectionHeaderOffset(o.After, 0), kSectionHeaderFields, false, "rOffset"),
                             0x200u);
                     },
                     rowsOf(2, {".z", 0, 0x1000, 0x400, 0, 0})});
    cases.push_back({"rebuild: a section table past the end of the file",
                     [] {
                         PeImageBuilder builder = BaseImage();
                         builder.Header().SizeOfOptionalHeader = 0xFFFF;
                         Bytes image = builder.Build();
                         // Cuts off whatever stood at the table's declared place, 0x10097, so the
                         // rebuilder is given a file whose old table can't be read.
                         image.resize(0x1000);
                         return image;
                     },
                     [](const Outcome& o) { ExpectSoundRebuild(o, 1); },
                     rowsOf(1, {".text", 0x1000, 0x1000, 0x400, 0x200, 0})});
    cases.push_back({"rebuild: the signature in the last four bytes",
                     [] {
                         Bytes image = BaseImage().Build();
                         // The size before anything is appended, hence the place where the
                         // signature will begin.
                         const std::size_t pe = image.size();
                         PutString(image, pe, "PE");
                         // These two zeros complete the signature and are the last bytes of the
                         // file: unlike the case with only "PE" at the end, it is whole, but not
                         // one byte of the file header follows.
                         Put16(image, pe + 2, 0);
                         PutPeOffset(image, pe);
                         return image;
                     },
                     [](const Outcome& o) {
                         // The rebuild takes place only if the file counts as loaded, so this case
                         // also fixes that a bare signature is enough for that, with an empty list
                         // of sections.
                         EXPECT_TRUE(o.Summary.Sections.empty());
                         ExpectSoundRebuild(o, 1);
                     },
                     rowsOf(1, {".text", 0x1000, 0x1000, 0x400, 0x200, 0})});
    // The other directories. One section maps RVA 0x1000 on at file offset 0x400.
    const auto directoryImage = [](std::size_t index, std::uint32_t size, std::uint32_t sectionSize) {
        PeImageBuilder builder;
        // Virtual and raw size are equal, so an RVA r lies at file offset r - 0xC00 and the file
        // is 0x400 bytes longer than sectionSize. The directory itself starts the section, at
        // offset 0x400.
        builder.AddSection(".data", sectionSize, 0x1000, sectionSize, 0x400, kDataSectionFlags);
        builder.SetDataDirectory(index, 0x1000, size);
        return builder.Build();
    };
    cases.push_back({"exports declaring 4 billion functions and names, every name 4 KB long (1 MB)",
                     [directoryImage] {
                         Bytes image = directoryImage(kExportDirectory, 0x28, 0x100000);
                         // Offset 0x1400 is RVA 0x2000, where addressOfFunctions points. The fill
                         // has no zero, so a name that starts in it has no end before the file's.
                         std::fill(image.begin() + 0x1400, image.end(), std::uint8_t{'N'});
                         PutFields(image, 0x400, kExportDirectoryFields, false,
                                   {{"numberOfFunctions", 0xFFFFFFFF},
                                    {"numberOfNames", 0xFFFFFFFF},
                                    {"addressOfFunctions", 0x2000},  // addresses: 'NNNN'
                                    {"addressOfNames", 0x1100},      // name RVAs: zero-filled ones first
                                    {"addressOfNameOrdinals", 0x3000}});
                         // 1,024 name RVAs, each 0x40 bytes further into the run. The table spans
                         // 0x500 to 0x1500 and overlaps the start of the fill, so it has to be
                         // written after it.
                         for (std::uint32_t i = 0; i < 0x400; ++i) Put32(image, 0x500 + 4 * i, 0x2000 + 0x40 * i);
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_TRUE(o.Contents.Exports.Truncated);
                         // The bound comes from the reader's own cap: the declared counts of
                         // 0xFFFFFFFF must not decide how much is read or stored.
                         EXPECT_LE(o.Contents.Exports.Functions.size(), 2 * kMaxExportFunctions);
                     }});
    cases.push_back({"65,536 export names of one function whose forwarder is 4 KB long (400 KB)",
                     [directoryImage] {
                         Bytes image = directoryImage(kExportDirectory, 0x2000, 0x62000);
                         PutFields(image, 0x400, kExportDirectoryFields, false,
                                   {{"numberOfFunctions", 1},
                                    {"numberOfNames", 65536},
                                    {"addressOfFunctions", 0x1040},        // the one address, the forwarder's
                                    {"addressOfNames", 0x2000},            // the name RVAs, all of "n"
                                    {"addressOfNameOrdinals", 0x42000}});  // the names' slots, all 0
                         // An address inside the export directory, here RVA 0x1000 to 0x3000,
                         // stands for a forwarder's text and not for code. 0x1100 is in that
                         // range, which is what makes the one function a forwarder.
                         Put32(image, 0x400 + 0x40, 0x1100);
                         PutCString(image, 0x400 + 0x80, "n");
                         PutCString(image, 0x400 + 0x100, "F." + std::string(4093, 'f'));
                         // All 65,536 names are the same "n" and lead to the same function. A copy
                         // of its forwarder for each name would turn 400 KB of file into about a
                         // quarter of a gigabyte.
                         for (std::uint32_t i = 0; i < 65536; ++i) Put32(image, 0x1400 + 4 * i, 0x1080);
                         return image;
                     },
                     [](const Outcome& o) {
                         const TExportList& exports = o.Contents.Exports;
                         EXPECT_TRUE(exports.Truncated);
                         // The reason is plain text here, unlike the ImportLimit of the import
                         // lists, so rewording the reader's message means changing this check too.
                         EXPECT_NE(exports.Reason.find("names and forwarders pass"), std::string::npos)
                             << exports.Reason;
                         // Names and forwarders are added up together because the cap covers both;
                         // the names alone, one letter each, would hardly count.
                         std::size_t text = 0;
                         for (const TExportEntry& entry : exports.Functions) {
                             text += entry.Name.size() + entry.Forwarder.size();
                         }
                         EXPECT_LE(text, kMaxExportNameBytes);
                     }});
    cases.push_back(
        {"65,536 resources named by one string of 1,024 three-byte characters (533 KB)",
         [directoryImage] {
             constexpr std::uint32_t data = 0x80100;
             constexpr std::uint32_t name = 0x80200;
             Bytes image = directoryImage(kResourceDirectory, 0x81000, 0x81000);
             PutResourceDirectory(image, 0x400, 0, 1);
             // The high bit marks the target as a subdirectory. It stands at 0x20, clear of the
             // root, which ends at 16 + 8 = 0x18.
             PutResourceEntry(image, 0x400, 0, 10, 0x80000000u | 0x20);
             // 0xFFFF named entries and one numbered one make 65,536. They end at 0x20 + 16 + 8 *
             // 65,536 = 0x80030, short of the data entry at 0x80100.
             PutResourceDirectory(image, 0x400 + 0x20, 0xFFFF, 1);
             // Named entries come first, as the directory's two counts demand, and only the last
             // has a number. Without the high bit, the target is a data entry, so each entry is a
             // leaf.
             for (std::uint32_t i = 0; i < 0x10000; ++i)
                 PutResourceEntry(image, 0x400 + 0x20, i, i < 0xFFFF ? 0x80000000u | name : 1, data);
             PutFields(image, 0x400 + data, kResourceDataEntryFields, false, {{"rva", 0x1000}, {"size", 16}});
             // The string starts with its length in 16-bit characters, not in bytes, and has no
             // closing zero.
             Put16(image, 0x400 + name, 1024);
             // U+4E00 takes 2 bytes in the file but 3 in UTF-8, so the name grows to 3,072 bytes
             // as text. A copy for each of the 65,535 named entries would take about 200 MB.
             for (std::uint32_t i = 0; i < 1024; ++i) Put16(image, 0x400 + name + 2 + 2 * i, 0x4E00);
             return image;
         },
         [](const Outcome& o) {
             const TResourceList& resources = o.Contents.Resources;
             EXPECT_TRUE(resources.Truncated);
             EXPECT_NE(resources.Reason.find("the names of its resources pass"), std::string::npos) << resources.Reason;
             std::size_t text = 0;
             for (const TResourceLeaf& leaf : resources.Leaves) text += ResourceKeyText(leaf.Name).size();
             // Measured on the converted text, as that is where the growth happens; counting the
             // file's 16-bit characters would miss it.
             EXPECT_LE(text, kMaxResourceNameBytes);
         }});
    cases.push_back({"delay descriptors sharing one name table of 65,536 entries (1 MB)",
                     [directoryImage] {
                         Bytes image = directoryImage(13, 32 * 3000, 0x100000);
                         // Offset 0xF0400 is RVA 0xF1000, where the table's entries point; the + 2
                         // leaves room for the hint.
                         PutCString(image, 0xF0400 + 2, "SharedName");
                         PutCString(image, 0xF0500, "late.dll");
                         const std::uint32_t size = StructSize(kDelayImportDescriptorFields, false);
                         // The 3,000 descriptors offer 3,000 * 65,536, nearly 197 million entries,
                         // from one table. Attribute 1 says that the descriptor's fields are RVAs
                         // and not virtual addresses.
                         for (std::uint32_t d = 0; d < 3000; ++d) {
                             PutFields(image, 0x400 + size * d, kDelayImportDescriptorFields, false,
                                       {{"attributes", 1}, {"nameRva", 0xF1100}, {"importNameTableRva", 0x20000}});
                         }
                         // RVA 0x20000 is offset 0x1F400. The descriptors end at 0x400 + 96,000 =
                         // 0x17B00, so the table doesn't run over them.
                         for (std::uint32_t j = 0; j < 65536; ++j) Put32(image, 0x1F400 + 4 * j, 0xF1000);
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_TRUE(o.Contents.DelayImports.Truncated);
                         EXPECT_EQ(o.Contents.DelayImports.Reason, ImportLimit::TooManyFunctions);
                         EXPECT_LE(TotalFunctions(o.Contents.DelayImports), kMaxTotalFunctions);
                     }});
    cases.push_back({"resource directories of 65,535 entries, each naming the same subdirectory",
                     [directoryImage] {
                         Bytes image = directoryImage(kResourceDirectory, 0x100000, 0x100000);
                         // The one directory in this file. As its entries all lead back to it,
                         // following them without a limit would multiply the work by 65,535 at
                         // each level.
                         PutResourceDirectory(image, 0x400, 0, 0xFFFF);
                         // A name at 0x10 (its length 0xFFFF), and the root again.
                         for (std::uint32_t i = 0; i < 0xFFFF; ++i)
                             PutResourceEntry(image, 0x400, i, 0x80000000u | 0x10, 0x80000000u);
                         return image;
                     },
                     [](const Outcome& o) {
                         EXPECT_TRUE(o.Contents.Resources.Truncated);
                         // No entry leads to a data entry, so there is nothing to list however far
                         // the walk goes.
                         EXPECT_TRUE(o.Contents.Resources.Leaves.empty());
                     }});
    cases.push_back(
        {"relocation and debug directories declaring 4 GB",
         [directoryImage] {
             Bytes image = directoryImage(5, 0xFFFFFFFF, 0x200);
             // Both directories read the same bytes, each in its own format, and both declare a
             // size far beyond the file.
             SetDirectoryEntry(image, 6, 0x1000, 0xFFFFFFFF);  // debug at the same place
             // Two blocks, then the end of the file.
             PutFields(image, 0x400, kRelocationBlockFields, false, {{"pageRva", 0x1000}, {"blockSize", 0x100}});
             // A block's size includes its header, so the first, at 0x400, leads exactly here;
             // this one ends at 0x600, the last byte of the file behind it.
             PutFields(image, 0x500, kRelocationBlockFields, false, {{"pageRva", 0x2000}, {"blockSize", 0x100}});
             return image;
         },
         [](const Outcome& o) {
             // The section's virtual tail reads as zeros: a zero block ends the table.
             EXPECT_FALSE(o.Contents.Relocations.Truncated) << o.Contents.Relocations.Reason;
             EXPECT_EQ(o.Contents.Relocations.Blocks.size(), 2u);
             EXPECT_TRUE(o.Contents.Debug.Truncated);
             // The declared size would make room for some 153 million entries of 28 bytes, so the
             // cap must hold and not the size.
             EXPECT_LE(o.Contents.Debug.Entries.size(), static_cast<std::size_t>(kMaxDebugEntries));
         }});
    cases.push_back({"a TLS callback list with no closing zero",
                     [directoryImage] {
                         Bytes image = directoryImage(kTlsDirectory, 24, 0x10000);
                         // Fills the section with non-zero words first; the directory is then
                         // written over its start.
                         std::fill(image.begin() + 0x400, image.end(), std::uint8_t{0x41});
                         // The callbacks: the section's start.
                         PutFields(image, 0x400, kTlsDirectoryFields, false, {{"addressOfCallBacks", 0x401000}});
                         return image;
                     },
                     [](const Outcome& o) {
                         ASSERT_TRUE(o.Contents.Tls.Directory.has_value());
                         EXPECT_TRUE(o.Contents.Tls.Truncated);
                         // The section has 0x10000 / 4 = 16,384 words to offer, so the list must
                         // end at the cap, and exactly there.
                         EXPECT_EQ(o.Contents.Tls.Directory->Callbacks.size(), kMaxTlsCallbacks);
                     }});
    return cases;
}

// The case's name as a test name: letters, digits and '_'.
std::string TestNameOf(const testing::TestParamInfo<HostileCase>& info) {
    std::string name;
    // A run of other characters becomes a single '_' and none is put at the start: "rebuild: every
    // size zero" gives rebuild_every_size_zero. Two cases whose names differ only in punctuation
    // would therefore clash.
    for (const char c : info.param.name) {
        // The cast matters: std::isalnum is undefined for a negative char other than EOF.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// Needs no set-up of its own; it only carries the case to the test body.
class HostileFiles : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, EveryReaderEndsWithAResult) {
    const HostileCase& hostile = GetParam();
    // Has to live to the end of the test: the target is rebuilt in place, and then the file and
    // its folder are read again.
    const TempFile file = WriteTempFile(hostile.make());
    // Read before anything else opens the file, and only for the cases that rebuild, which spares
    // the others a second copy of up to 64 MB.
    const Bytes before = hostile.rebuildRows ? ReadWholeFile(file.Path) : Bytes{};
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome = LoadEverything(file.Path);
    // By now the handle used for loading is gone, as it was local to LoadEverything, so the
    // rebuilder does not meet a file still held open by the test.
    if (hostile.rebuildRows && outcome.Summary.Status == kStatusLoaded) {
        outcome.Rebuilt =
            RebuildTarget(file.Path, outcome.Summary, hostile.rebuildRows(outcome.Summary), [] { return true; });
    }
    // Taken before the target is read back, so the figure covers loading and rebuilding but not
    // the test's own reads and checks.
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    // After and FolderAfter are recorded for refusals as well, since that is when the target must
    // be shown to be unchanged.
    if (outcome.Rebuilt) {
        outcome.Before = before;
        outcome.After = ReadWholeFile(file.Path);
        outcome.FolderAfter = FolderEntries(file.Dir.Path());
    }
    hostile.check(outcome);
    // Recorded for the robustness figures; the ctest timeout guards hangs.
    std::printf("[ hostile ] %-75s %8.1f ms  peak RSS %ld MiB\n", hostile.name.c_str(), elapsed.count(),
                PeakRssKiB() / 1024);
}

// The table is built once, before the tests run. TestNameOf replaces the default numbering, so a
// single case can be picked by its name and keeps that name when others are added before it.
INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles, testing::ValuesIn(Cases()), TestNameOf);

}  // namespace
