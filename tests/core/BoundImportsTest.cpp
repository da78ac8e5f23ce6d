// The bound import directory: modules, time stamps and forwarder references,
// behind the section table in the headers where linkers put it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "pe/Structures.h"
#include "read/BoundImports.h"
#include "read/ImageReader.h"

namespace {

// Used both as the directory's RVA and as an index into the image bytes, which works because the
// headers map one to one.
constexpr std::uint32_t kBoundAt = 0x1D0;  // behind the two section headers
constexpr std::size_t kBoundImportDirectory = 11;

struct Module {
    std::string Name;
    std::uint32_t Stamp;
    std::vector<std::pair<std::string, std::uint32_t>> Forwarders;
};

// The directory's entries, its closing zeros, then the names.
Bytes ImageWithBoundImports(const std::vector<Module>& modules, bool close = true) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".data", 0x200, 0x2000, 0x200, 0x600, kDataSectionFlags);
    // The directory's size must be known before Build, so the entries are counted first: one per
    // module, one per forwarder and one for the closing zeros. A module with one forwarder and a
    // module without any make 2 + 1 + 1 = 4 entries of 8 bytes, and the names start at 0x1D0 +
    // 0x20 = 0x1F0.
    std::size_t entries = close ? 1 : 0;
    for (const Module& m : modules) entries += 1 + m.Forwarders.size();
    // A forwarder reference has the descriptor's layout.
    const std::size_t entrySize = StructSize(kBoundImportDescriptorFields, false);
    builder.SetDataDirectory(kBoundImportDirectory, kBoundAt, static_cast<std::uint32_t>(entrySize * entries));
    Bytes image = builder.Build();
    std::size_t entry = kBoundAt;
    std::size_t name = kBoundAt + entrySize * entries;
    // Writes one entry and its name, then moves both positions on. Name offsets count from the
    // start of the directory: with four entries the first is 0x20, and after "KERNEL32.dll" with
    // its zero the next is 0x2D. The closing entry is never written and stays as Build left it.
    const auto put = [&](const std::string& text, std::uint32_t stamp, std::uint16_t count) {
        PutFields(
            image, entry, kBoundImportDescriptorFields, false,
            {{"timeDateStamp", stamp}, {"offsetModuleName", name - kBoundAt}, {"numberOfModuleForwarderRefs", count}});
        PutCString(image, name, text);
        entry += entrySize;
        name += text.size() + 1;
    };
    for (const Module& m : modules) {
        put(m.Name, m.Stamp, static_cast<std::uint16_t>(m.Forwarders.size()));
        // Forwarders must directly follow their module, because its count is all that ties them to
        // it.
        for (const auto& [forwarder, stamp] : m.Forwarders) put(forwarder, stamp, 0);
    }
    return image;
}

// ReadPeInfo has to fill the summary before the ImageReader uses it. Source, summary and reader
// end with this call, so just the returned list is left for the checks.
TBoundImportList Read(const Bytes& image) {
    BinaryFile source;
    source.OpenBytes(image, "bound.exe");
    TFileStruct summary;
    ReadPeInfo(source, summary);
    ImageReader reader(source, summary);
    return ReadBoundImports(reader);
}

TEST(ReadBoundImports, ReadsModulesAndTheirForwarders) {
    const TBoundImportList list = Read(ImageWithBoundImports(
        {{"KERNEL32.dll", 0x11111111, {{"NTDLL.DLL", 0x22222222}}}, {"USER32.dll", 0x33333333, {}}}));
    EXPECT_FALSE(list.Truncated) << list.Reason;
    ASSERT_EQ(list.Modules.size(), 2u);
    EXPECT_EQ(list.Modules[0].Module, "KERNEL32.dll");
    EXPECT_EQ(list.Modules[0].TimeDateStamp, 0x11111111u);
    ASSERT_EQ(list.Modules[0].Forwarders.size(), 1u);
    EXPECT_EQ(list.Modules[0].Forwarders[0].Module, "NTDLL.DLL");
    EXPECT_EQ(list.Modules[0].Forwarders[0].TimeDateStamp, 0x22222222u);
    EXPECT_EQ(list.Modules[1].Module, "USER32.dll");
    EXPECT_TRUE(list.Modules[1].Forwarders.empty());
}

TEST(ReadBoundImports, AForwarderCountPastTheDataStopsWithANote) {
    // 0xFFFF forwarder references: the walk reads on through the names and
    // the zeros of the headers, and stops with a note where the image ends.
    Bytes image = ImageWithBoundImports({{"A.dll", 1, {}}});
    // Changes the count alone. The directory size still covers two entries, while 0xFFFF
    // references would need about 512 KB, far more than this image of two small sections has.
    PutFields(image, kBoundAt, kBoundImportDescriptorFields, false, {{"numberOfModuleForwarderRefs", 0xFFFF}});
    const TBoundImportList list = Read(image);
    ASSERT_EQ(list.Modules.size(), 1u);
    EXPECT_LT(list.Modules[0].Forwarders.size(), 0xFFFFu);
    EXPECT_TRUE(list.Truncated);
    EXPECT_NE(list.Reason, "");
}

TEST(ReadBoundImports, NoDirectoryGivesAnEmptyList) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    const TBoundImportList list = Read(builder.Build());
    EXPECT_TRUE(list.Modules.empty());
    // A directory that isn't there is a normal case and must not be reported as cut short.
    EXPECT_FALSE(list.Truncated);
}

}  // namespace
