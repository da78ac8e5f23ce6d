// scan: one JSON line per file, in a stable order, each the info --json
// object with its path, or the path and the reason it could not be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "CliRunner.h"
#include "PeBuilder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ScanFolder {
public:
    ScanFolder() : root_(fs::temp_directory_path() / ("brantle-scan-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "sub");
        for (const char* name : {"hello.exe", "tinylib.dll", "byordinal.exe"})
            fs::copy_file(RealFixturePath(name), root_ / name);
        fs::copy_file(RealFixturePath("hello.exe"), root_ / "sub" / "deeper.exe");
        std::ofstream(root_ / "notes.txt") << "not a PE file\n";
    }
    ~ScanFolder() { fs::remove_all(root_); }
    std::string Path(const std::string& name = {}) const { return (root_ / name).string(); }

private:
    fs::path root_;
};

std::vector<json> Lines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
    return lines;
}

TEST(CliScanTest, EachFileGivesItsInfoObjectWithItsPathInNameOrder) {
    const ScanFolder folder;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const CliRun run = RunCli({"scan", folder.Path(), "--jobs", jobs});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const std::vector<json> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), 4u);  // the subfolder is not entered
        const char* expected[] = {"byordinal.exe", "hello.exe", "notes.txt", "tinylib.dll"};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i]["path"], folder.Path(expected[i]));
        EXPECT_TRUE(lines[2].contains("error"));
        EXPECT_FALSE(lines[2].contains("header"));

        // A PE file's line is info --json's object and its path, with the
        // counts of the relocations in place of their entries.
        const CliRun info = RunCli({"info", folder.Path("hello.exe"), "--json"});
        json withPath = json::parse(info.Out);
        withPath["path"] = folder.Path("hello.exe");
        withPath["relocations"].erase("pages");
        withPath["relocations"].erase("unlistedEntries");
        EXPECT_EQ(lines[1], withPath);
    }
}

TEST(CliScanTest, RecursiveScanReadsSubfoldersAndAMissingPathFails) {
    const ScanFolder folder;
    const CliRun run = RunCli({"scan", "--recursive", folder.Path(), folder.Path("missing")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find(folder.Path("missing")), std::string::npos);
    const std::vector<json> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3]["path"], folder.Path("sub/deeper.exe"));  // sorted with the folder's own files
    EXPECT_EQ(lines[3]["fileName"], "deeper.exe");
}

// Takes a folder's or a file's permissions away, and gives them back before
// the folder is removed.
class NoAccess {
public:
    explicit NoAccess(std::string path) : path_(std::move(path)) { fs::permissions(path_, fs::perms::none); }
    ~NoAccess() { fs::permissions(path_, fs::perms::owner_all); }
    NoAccess(const NoAccess&) = delete;
    NoAccess& operator=(const NoAccess&) = delete;

private:
    std::string path_;
};

// A folder that cannot be listed, or a file that cannot be opened, fails the
// scan; each such folder gets a line on standard error, and the other paths
// are read all the same. A file that is no PE image fails nothing.
TEST(CliScanTest, WhatCannotBeReadFailsTheScanAfterTheRest) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads any folder";
    const ScanFolder folder;
    fs::create_directories(folder.Path("sub/locked"));
    fs::copy_file(RealFixturePath("hello.exe"), folder.Path("sub/locked/inside.exe"));
    fs::copy_file(RealFixturePath("hello.exe"), folder.Path("sub/unreadable.exe"));
    const NoAccess lockedFolder(folder.Path("sub/locked"));
    const NoAccess lockedFile(folder.Path("sub/unreadable.exe"));
    const std::string folderError = "Cannot read the folder " + folder.Path("sub/locked") + " (Permission denied).\n";

    const struct {
        const char* Name;
        std::vector<std::string> Args;
        int ExitCode;
        std::vector<std::string> Paths;  // of the lines, in order
        std::string Err;
    } cases[] = {
        {"a locked folder", {folder.Path("sub/locked")}, 1, {}, folderError},
        {"a locked folder, then a file",
         {folder.Path("sub/locked"), folder.Path("hello.exe")},
         1,
         {folder.Path("hello.exe")},
         folderError},
        {"a locked subfolder and file",
         {"-r", folder.Path("sub")},
         1,
         {folder.Path("sub/deeper.exe"), folder.Path("sub/unreadable.exe")},
         folderError},
        {"a locked file", {folder.Path("sub/unreadable.exe")}, 1, {folder.Path("sub/unreadable.exe")}, ""},
        {"a file that is no PE image", {folder.Path("notes.txt")}, 0, {folder.Path("notes.txt")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args{"scan"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        EXPECT_EQ(run.Err, c.Err);
        const std::vector<json> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), c.Paths.size()) << run.Out;
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].at("path"), c.Paths[i]);
    }
}

// --fast leaves out what reads the whole file (the checksum, the file's and
// the sections' digests, the authentihash: null) and nothing else; --fields keeps the keys asked for, in the
// object's own order, with "path" first and a failed file's "error".
TEST(CliScanTest, FastAndFieldsTrimWhatEachLineHolds) {
    const ScanFolder folder;
    const CliRun full = RunCli({"scan", folder.Path("hello.exe")});
    const CliRun fast = RunCli({"scan", "--fast", folder.Path("hello.exe")});
    ASSERT_EQ(full.ExitCode, 0) << full.Err;
    ASSERT_EQ(fast.ExitCode, 0) << fast.Err;
    json fullLine = Lines(full.Out).at(0);
    json fastLine = Lines(fast.Out).at(0);
    EXPECT_TRUE(fullLine["hashes"]["md5"].is_string());
    EXPECT_TRUE(fullLine["computedChecksum"].is_number());
    for (const char* key : {"md5", "sha1", "sha256"}) EXPECT_TRUE(fastLine["hashes"][key].is_null()) << key;
    EXPECT_TRUE(fastLine["computedChecksum"].is_null());
    EXPECT_EQ(fastLine["hashes"]["imphash"], fullLine["hashes"]["imphash"]);
    EXPECT_TRUE(fullLine["sections"][0]["entropy"].is_number());
    // A line keeps the relocation counts; info --json lists the entries.
    EXPECT_EQ(fullLine["relocations"], (json{{"blocks", 10}, {"entries", 490}}));
    for (json& section : fastLine["sections"]) {
        EXPECT_TRUE(section["md5"].is_null()) << "the sections' data is most of the file";
        EXPECT_TRUE(section["entropy"].is_null());
    }
    for (json& section : fullLine["sections"]) section["md5"] = section["entropy"] = nullptr;
    for (const char* key : {"hashes", "computedChecksum", "authentihash"}) {
        fullLine.erase(key);
        fastLine.erase(key);
    }
    EXPECT_EQ(fastLine, fullLine);

    const struct {
        const char* Name;
        std::vector<std::string> Args;
        std::vector<std::vector<std::string>> Keys;  // of each line, in order
    } cases[] = {
        {"kept in the object's order",
         {"--fields", "hashes,fileName", folder.Path("hello.exe")},
         {{"path", "fileName", "hashes"}}},
        {"repeated and with path",
         {"--fields=path,sections", "--fields", "sections", folder.Path("hello.exe")},
         {{"path", "sections"}}},
        {"a failed file keeps its error",
         {"--fields", "hashes", folder.Path("notes.txt"), folder.Path("tinylib.dll")},
         {{"path", "error"}, {"path", "hashes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args{"scan"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const CliRun run = RunCli(args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        // Parsed keeping the order of the keys.
        std::istringstream stream(run.Out);
        std::size_t index = 0;
        for (std::string line; std::getline(stream, line); ++index) {
            ASSERT_LT(index, c.Keys.size());
            std::vector<std::string> keys;
            const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line);
            for (const auto& [key, value] : parsed.items()) keys.push_back(key);
            EXPECT_EQ(keys, c.Keys[index]);
        }
        EXPECT_EQ(index, c.Keys.size());
    }

    const CliRun unknown = RunCli({"scan", "--fields", "hashes,md5", folder.Path("hello.exe")});
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_EQ(unknown.Out, "");
    EXPECT_NE(unknown.Err.find("md5"), std::string::npos);
}

// info --json --fast leaves out what scan --fast leaves out: its object is
// the scan line's (which has the path, and relocation counts in place of the
// entries); --all --fast the same for the text.
TEST(CliScanTest, InfoFastGivesTheScanFastObject) {
    const ScanFolder folder;
    const CliRun info = RunCli({"info", "--json", "--fast", folder.Path("hello.exe")});
    const CliRun scan = RunCli({"scan", "--fast", folder.Path("hello.exe")});
    ASSERT_EQ(info.ExitCode, 0) << info.Err;
    ASSERT_EQ(scan.ExitCode, 0) << scan.Err;
    json object = json::parse(info.Out);
    EXPECT_TRUE(object["hashes"]["md5"].is_null());
    EXPECT_TRUE(object["computedChecksum"].is_null());
    object["path"] = folder.Path("hello.exe");
    object["relocations"].erase("pages");
    object["relocations"].erase("unlistedEntries");
    EXPECT_EQ(object, Lines(scan.Out).at(0));

    const CliRun all = RunCli({"info", "--all", "--fast", folder.Path("hello.exe")});
    const CliRun whole = RunCli({"info", "--all", folder.Path("hello.exe")});
    ASSERT_EQ(all.ExitCode, 0) << all.Err;
    EXPECT_NE(all.Out.find("not computed (the whole file was not read)"), std::string::npos);
    EXPECT_EQ(whole.Out.find("not computed"), std::string::npos);
    EXPECT_EQ(RunCli({"info", "--fast", folder.Path("hello.exe")}).Out, RunCli({"info", folder.Path("hello.exe")}).Out)
        << "the plain info never reads the whole file";
}

// More than twice the lines a scan makes ahead of their turn (1,024), some
// files slower to read than the ones after them: every file's line comes
// once, in name order, with its own file's values, whether the workers race
// ahead or wait for the writer.
TEST(CliScanTest, ManyFilesThroughFourWorkersComeOutInNameOrder) {
    constexpr std::size_t kFolders = 12;
    constexpr std::size_t kPerFolder = 200;
    const fs::path root = fs::temp_directory_path() / ("brantle-scan-many-" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::vector<std::pair<std::string, std::uint32_t>> expected;  // path, time stamp
    for (std::size_t f = 0; f < kFolders; ++f) {
        const std::string folder = (f < 10 ? "d0" : "d") + std::to_string(f);  // in name order
        fs::create_directories(root / folder);
        for (std::size_t i = 0; i < kPerFolder; ++i) {
            const auto stamp = static_cast<std::uint32_t>(f * kPerFolder + i);
            PeImageBuilder builder;
            builder.Header().TimeDateStamp = stamp;
            Bytes image = builder.Build();
            // Every fiftieth file carries 1 MiB after its headers: its line
            // takes longer to make than the lines of the files after it.
            if (i % 50 == 0) image.resize(image.size() + (std::size_t{1} << 20), 0xA5);
            const fs::path path = root / folder / ("f" + std::to_string(1000 + i) + ".exe");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
            expected.emplace_back(path.string(), stamp);
        }
    }
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const CliRun run = RunCli({"scan", "-r", "--jobs", jobs, "--fields", "header", root.string()});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const std::vector<json> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i]["path"], expected[i].first) << "line " << i;
            ASSERT_EQ(lines[i]["header"]["timeDateStamp"], expected[i].second) << expected[i].first;
        }
    }
    fs::remove_all(root);
}

}  // namespace

// Each line says whether its file is signed and whether the signed digest
// still matches it: signed.exe as committed, a copy with one byte of code
// changed, one with its certificate table cut short, and an unsigned file.
TEST(CliScanTest, EachLineSaysSignedAndDigestMatches) {
    const ScanFolder folder;
    Bytes signedExe = ReadWholeFile(RealFixturePath("signed.exe"));
    ASSERT_GT(signedExe.size(), 0x1000u);
    Bytes changed = signedExe;
    changed[0x410] ^= 0xFF;  // in .text, which starts at 0x400
    Bytes cut = signedExe;
    cut.resize(cut.size() - 0x200);  // the table ends at the end of the file
    for (const auto& [name, bytes] :
         {std::pair{"a-signed.exe", signedExe}, std::pair{"b-changed.exe", changed}, std::pair{"c-cut.exe", cut}}) {
        std::ofstream(folder.Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const CliRun run = RunCli({"scan", folder.Path("a-signed.exe"), folder.Path("b-changed.exe"),
                               folder.Path("c-cut.exe"), folder.Path("hello.exe")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::vector<json> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 4u);
    struct Expected {
        bool isSigned;
        json digestMatches;
    };
    const Expected expected[] = {{true, true}, {true, false}, {false, nullptr}, {false, nullptr}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]["path"].get<std::string>());
        EXPECT_EQ(lines[i]["signed"], expected[i].isSigned);
        EXPECT_EQ(lines[i]["digestMatches"], expected[i].digestMatches);
        EXPECT_EQ(lines[i]["authentihash"].get<std::string>().size(), 64u);
    }
    // The cut table is a note in the tree, not a failure: its entry is listed.
    EXPECT_EQ(lines[2]["signature"]["entries"].size(), 1u);
}
