// What info and convert say where the reading follows a loader rule: header
// values past the end of a cut-short file are missing, not 0; the warnings
// name each rule followed; an address in the headers converts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "CliRunner.h"
#include "PeBuilder.h"
#include "TestImages.h"
#include "pe/Structures.h"

namespace {

// The file ends 0x40 bytes into the PE header: the alignments are there,
// Size Of Image, Size Of Headers, the checksum and the subsystem are not.
Bytes CutOptionalHeaderImage() {
    PeImageBuilder builder;
    Bytes image = builder.Build();
    image.resize(builder.Header().PeOffset + 0x40);
    return image;
}

// .text has 0x200 bytes of raw data and 0x1000 of memory; the import
// directory is declared in its tail, whose arithmetic offset is .idata's
// real directory.
Bytes ImportsInAVirtualTailImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.AddSection(".idata", 0x1000, 0x2000, 0x1000, 0x600, kDataSectionFlags);
    builder.AddImports(0x2000, {{"A.dll", {ImportedFunction::ByName("a")}}});
    builder.SetDataDirectory(kImportDirectory, 0x1200, 40);
    return builder.Build();
}

TEST(CliLoaderRules, HeaderValuesPastTheEndOfTheFileAreMissing) {
    const TempFile target = WriteTempFile(CutOptionalHeaderImage());
    const CliRun json = RunCli({"info", "--json", target.Path});
    const CliRun text = RunCli({"info", target.Path});
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    const auto header = nlohmann::json::parse(json.Out).at("header");
    for (const char* missing : {"sizeOfImage", "sizeOfHeaders", "checksum", "subsystem"}) {
        EXPECT_TRUE(header.at(missing).is_null()) << missing;
    }
    EXPECT_EQ(header.at("sectionAlignment"), 0x1000);
    EXPECT_EQ(header.at("fileAlignment"), 0x200);
    EXPECT_NE(text.Out.find("Size Of Headers"), std::string::npos);
    EXPECT_NE(text.Out.find(": past the end of the file\n"), std::string::npos) << text.Out;
}

TEST(CliLoaderRules, WarningsNameTheRulesFollowed) {
    const TempFile target = WriteTempFile(ImportsInAVirtualTailImage());
    const CliRun json = RunCli({"info", "--json", target.Path});
    const CliRun all = RunCli({"info", "--all", target.Path});
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    const auto info = nlohmann::json::parse(json.Out);
    EXPECT_TRUE(info.at("imports").empty());  // zeros: no invented DLLs
    const auto warnings = info.at("warnings");
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings[0].get<std::string>().find("read as zeros"), std::string::npos) << warnings.dump();
    EXPECT_NE(all.Out.find("\n[Warnings]\n"), std::string::npos) << all.Out;
}

TEST(CliLoaderRules, ADirectoryPastNumberOfRvaAndSizesIsNotRead) {
    PeImageBuilder builder;
    builder.AddSection(".idata", 0x1000, 0x2000, 0x1000, 0x400, kDataSectionFlags);
    builder.AddImports(0x2000, {{"A.dll", {ImportedFunction::ByName("a")}}});
    builder.Header().NumberOfRvaAndSizes = 0;
    const TempFile target = WriteTempFile(builder.Build());
    const CliRun json = RunCli({"info", "--json", target.Path});
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    const auto info = nlohmann::json::parse(json.Out);
    EXPECT_TRUE(info.at("imports").empty());
    EXPECT_NE(info.at("warnings").dump().find("past NumberOfRvaAndSizes (0)"), std::string::npos) << json.Out;
}

TEST(CliLoaderRules, InfoShowsTheBoundImports) {
    // One bound DLL with one forwarder, behind the section table.
    PeImageBuilder builder;
    builder.AddSection(".text", 0x200, 0x1000, 0x200, 0x400, kCodeSectionFlags);
    builder.SetDataDirectory(11, 0x1B0, 24);
    Bytes image = builder.Build();
    PutFields(image, 0x1B0, kBoundImportDescriptorFields, false,
              {{"timeDateStamp", 0x11111111}, {"offsetModuleName", 24}, {"numberOfModuleForwarderRefs", 1}});
    // The forwarder reference follows its descriptor, in the same layout.
    PutFields(image, 0x1B0 + StructSize(kBoundImportDescriptorFields, false), kBoundImportDescriptorFields, false,
              {{"timeDateStamp", 0x22222222}, {"offsetModuleName", 37}});
    PutCString(image, 0x1B0 + 24, "KERNEL32.dll");
    PutCString(image, 0x1B0 + 37, "NTDLL.DLL");
    const TempFile target = WriteTempFile(image);
    const CliRun json = RunCli({"info", "--json", target.Path});
    const CliRun all = RunCli({"info", "--all", target.Path});
    ASSERT_EQ(json.ExitCode, 0) << json.Err;
    const auto bound = nlohmann::json::parse(json.Out).at("boundImports");
    ASSERT_EQ(bound.size(), 1u) << json.Out;
    EXPECT_EQ(bound[0].at("module"), "KERNEL32.dll");
    EXPECT_EQ(bound[0].at("timeDateStamp"), 0x11111111);
    EXPECT_EQ(bound[0].at("forwarders")[0].at("module"), "NTDLL.DLL");
    EXPECT_NE(all.Out.find("[Bound Imports]\n    KERNEL32.dll  11111111  1979-01-28 00:25:53 UTC\n"
                           "        NTDLL.DLL  22222222  forwarder\n"),
              std::string::npos)
        << all.Out;
}

TEST(CliLoaderRules, ConvertTellsTheHeadersAndAddressesWithoutFileBytes) {
    const TempFile target = WriteTempFile(ImportsInAVirtualTailImage());
    const struct {
        const char* option;
        const char* value;
        const char* out;
    } cases[] = {
        {"--rva", "3C", "VA=0040003C RVA=0000003C Offset=0000003C\nSection=(headers)\n"},
        {"--offset", "3C", "VA=0040003C RVA=0000003C Offset=0000003C\nSection=(headers)\n"},
        {"--rva", "1200",
         "VA=00401200 RVA=00001200 Offset=00000600\n"
         "Section=.text (no bytes in the file: past its raw data)\n"},
        {"--offset", "600", "VA=00402000 RVA=00002000 Offset=00000600\nSection=.idata\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli({"convert", target.Path, c.option, c.value});
        EXPECT_EQ(run.ExitCode, 0) << c.option << " " << c.value << run.Err;
        EXPECT_EQ(run.Out, c.out) << c.option << " " << c.value;
    }
}

}  // namespace
