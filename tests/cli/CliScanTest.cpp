// scan: one JSON line per file, in a stable order, each the info --json
// object with its path, or the path and the reason it could not be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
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

        // A PE file's line is info --json's object and its path.
        const CliRun info = RunCli({"info", folder.Path("hello.exe"), "--json"});
        json withPath = json::parse(info.Out);
        withPath["path"] = folder.Path("hello.exe");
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

}  // namespace
