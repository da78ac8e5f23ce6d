// Round trips on every compiler-built file the tests ship: a save without
// edits changes no byte, and a rebuilt file keeps every section's data and
// reads the same in an independent parser as in ours.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "EditTestSupport.h"
#include "read/Imports.h"
#include "write/Rebuild.h"
#include "write/SaveEdits.h"

namespace {

// mingw's programs, then a delay-loading pair from lld, a forwarding dll, a
// .NET program and a signed one.
constexpr const char* kRealFiles[] = {"hello.exe",       "tinylib.dll",   "byordinal.exe",   "symbols.exe",
                                      "hello64.exe",     "tinylib64.dll", "byordinal64.exe", "delayload.exe",
                                      "delayload64.exe", "forwards.dll",  "hellonet.exe",    "signed.exe"};

TEST(RoundTrip, SaveWithoutEditsLeavesEveryRealFileByteIdentical) {
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const Bytes before = ReadWholeFile(target.Path);
        const TFileStruct summary = SummaryOf(target.Path);
        ASSERT_EQ(summary.Status, kStatusLoaded);
        BinaryFile file;
        ASSERT_TRUE(file.Open(target.Path, OpenMode::ReadWrite));
        const auto rows = SectionRowsFromSummary(summary);
        const Status outcome = WithoutValue(SaveEdits(file, summary, HeaderValuesFromSummary(summary), rows));
        file.Close();
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        EXPECT_EQ(DifferingOffsets(before, ReadWholeFile(target.Path)), std::vector<std::size_t>{});
    }
}

TEST(RoundTrip, RebuiltRealFilesKeepEverySectionsData) {
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const Bytes original = ReadWholeFile(target.Path);
        const TFileStruct before = SummaryOf(target.Path);
        const auto outcome = RebuildTarget(target.Path, before, SectionRowsFromSummary(before), [] { return true; });
        ASSERT_TRUE(outcome.ok()) << MessageOf(outcome);
        const Bytes rebuilt = ReadWholeFile(target.Path);
        const TFileStruct after = SummaryOf(target.Path);
        ASSERT_EQ(after.Sections.size(), before.Sections.size());
        for (std::size_t i = 0; i < before.Sections.size(); ++i) {
            const TSectionEntry& old = before.Sections[i];
            const TSectionEntry& now = after.Sections[i];
            SCOPED_TRACE(old.Name);
            // The kept bytes are the old data (and what followed it, for a
            // section ending in fewer than four zeros); what was cut is zeros.
            for (std::int64_t k = 0; k < std::max<std::int64_t>(old.RSize, now.RSize); ++k) {
                const std::uint8_t was = Get8(original, static_cast<std::size_t>(old.ROffset + k));
                const std::uint8_t is = k < now.RSize ? Get8(rebuilt, static_cast<std::size_t>(now.ROffset + k)) : 0;
                ASSERT_EQ(is, was) << "at byte " << k;
            }
        }
    }
}

// What /usr/bin/python3 with pefile says of a file: one line per section
// (name, VirtualAddress, SizeOfRawData) and per import (dll, name or ordinal).
std::string PefileView(const std::string& path) {
    const std::string script =
        "import pefile,sys\n"
        "pe=pefile.PE(sys.argv[1])\n"
        "print('entry %X base %X' % (pe.OPTIONAL_HEADER.AddressOfEntryPoint, pe.OPTIONAL_HEADER.ImageBase))\n"
        "for s in pe.sections: print('section', s.Name.rstrip(b'\\0').decode('latin-1'), hex(s.VirtualAddress))\n"
        "for d in getattr(pe,'DIRECTORY_ENTRY_IMPORT',[]):\n"
        "  for i in d.imports: print(d.dll.decode('latin-1'), i.name.decode('latin-1') if i.name else i.ordinal)\n";
    const std::string command = "/usr/bin/python3 -c \"$BRANTLE_PEFILE_SCRIPT\" '" + path + "' 2>&1";
    setenv("BRANTLE_PEFILE_SCRIPT", script.c_str(), 1);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    if (!pipe) return output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

TEST(RoundTrip, AnIndependentParserReadsARebuiltFileAsTheOriginal) {
    if (std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-pefile is not installed";
    }
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const std::string before = PefileView(target.Path);
        const TFileStruct summary = SummaryOf(target.Path);
        ASSERT_TRUE(RebuildTarget(target.Path, summary, SectionRowsFromSummary(summary), [] { return false; }).ok());
        EXPECT_NE(before.find("section"), std::string::npos) << before;
        EXPECT_EQ(PefileView(target.Path), before);
    }
}

// The exit status and the output (standard error included) of a shell command.
struct CommandRun {
    int Status = -1;
    std::string Output;
};

CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.Output += buffer;
    const int status = pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

Result<RebuildSizes> RebuildAnswering(const std::string& path, bool keepOverlay) {
    const TFileStruct summary = SummaryOf(path);
    return RebuildTarget(path, summary, SectionRowsFromSummary(summary),
                         RebuildQuestions{[] { return false; }, [keepOverlay](std::int64_t) { return keepOverlay; }});
}

// objdump reads the symbol and string tables too: a file whose
// PointerToSymbolTable lies past its end is "truncated" to it, and long
// section names (".eh_frame") are only found through the string table.
TEST(RoundTrip, ObjdumpReadsEveryRealFileRebuiltWithItsOverlayAsBefore) {
    constexpr const char* kObjdump = "i686-w64-mingw32-objdump";
    if (RunCommand(std::string("command -v ") + kObjdump).Status != 0) {
        GTEST_SKIP() << kObjdump << " is not installed (Debian package binutils-mingw-w64-i686)";
    }
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        // The 64-bit files need the x86-64 objdump; without it they are left out.
        const bool wide = std::string_view(name).find("64.") != std::string_view::npos;
        const std::string objdump = wide ? "x86_64-w64-mingw32-objdump" : kObjdump;
        if (wide && RunCommand("command -v " + objdump).Status != 0) continue;
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        const std::string quoted = "'" + target.Path + "'";
        const CommandRun headers = RunCommand(objdump + " -x " + quoted + " >/dev/null");
        const std::string sectionNames = objdump + " -h " + quoted + " | awk '/^ +[0-9]/ {print $2}'";
        const CommandRun sections = RunCommand(sectionNames);
        ASSERT_EQ(headers.Status, 0) << headers.Output;
        ASSERT_TRUE(RebuildAnswering(target.Path, true).ok());
        const CommandRun after = RunCommand(objdump + " -x " + quoted + " >/dev/null");
        EXPECT_EQ(after.Status, 0) << after.Output;
        EXPECT_EQ(after.Output, headers.Output);
        EXPECT_EQ(RunCommand(sectionNames).Output, sections.Output);
    }
}

// pefile's view of every pointer at file data that a rebuild may leave
// behind: "ok", or one line per pointer past the end of the file.
TEST(RoundTrip, NoRealFileRebuiltWithoutItsOverlayPointsPastItsEnd) {
    if (std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-pefile is not installed";
    }
    const std::string script =
        "import pefile,sys,os\n"
        "pe=pefile.PE(sys.argv[1]); end=os.path.getsize(sys.argv[1]); bad=[]\n"
        "fh=pe.FILE_HEADER\n"
        "if fh.PointerToSymbolTable and fh.PointerToSymbolTable+18*fh.NumberOfSymbols>end: bad.append('symbols')\n"
        "c=pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]\n"
        "if c.VirtualAddress and c.VirtualAddress+c.Size>end: bad.append('certificate')\n"
        "for d in getattr(pe,'DIRECTORY_ENTRY_DEBUG',[]):\n"
        "  s=d.struct\n"
        "  if s.PointerToRawData and s.PointerToRawData+s.SizeOfData>end: bad.append('debug')\n"
        // pefile's guess from the share of zero bytes (a small packed dll) is no pointer fault;
        // nor is a read past a section's raw data inside its virtual size (the delay IAT's
        // closing zero entry, dropped with the section's trailing zeros), which the loader
        // fills with zeros.
        "import re\n"
        "def zero_filled(w):\n"
        "  m=re.search('Invalid data at RVA: 0x([0-9a-f]+)',w)\n"
        "  return bool(m) and any(s.VirtualAddress+s.SizeOfRawData<int(m.group(1),16)+4 and "
        "int(m.group(1),16)<s.VirtualAddress+s.Misc_VirtualSize for s in pe.sections)\n"
        "bad+=[w for w in pe.get_warnings() if not w.startswith('Byte 0x00 makes up') and not zero_filled(w)]\n"
        "print('\\n'.join(bad) or 'ok')\n";
    setenv("BRANTLE_POINTER_SCRIPT", script.c_str(), 1);
    for (const char* name : kRealFiles) {
        SCOPED_TRACE(name);
        const TempFile target = WriteTempFile(ReadWholeFile(RealFixturePath(name)), name);
        ASSERT_TRUE(RebuildAnswering(target.Path, false).ok());
        EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"$BRANTLE_POINTER_SCRIPT\" '" + target.Path + "'").Output, "ok\n");
    }
}

}  // namespace
