// Whole-file replacement through a temporary file, and exclusive creation of
// unique files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "AtomicWrite.h"
#include "PeBuilder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteText(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

TEST(ReplaceFileAtomically, CreatesOrReplacesTheFileAndLeavesNothingElse) {
    const TempDir folder;
    const std::string path = folder.FilePath("report.txt");
    EXPECT_TRUE(ReplaceFileAtomically(path, "first").Ok);
    EXPECT_EQ(ReadText(path), "first");
    EXPECT_TRUE(ReplaceFileAtomically(path, "second, longer").Ok);
    EXPECT_EQ(ReadText(path), "second, longer");
    EXPECT_TRUE(ReplaceFileAtomically(path, "").Ok);
    EXPECT_EQ(ReadText(path), "");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"report.txt"});
}

TEST(ReplaceFileAtomically, NeverWritesIntoTheOldFile) {
    // A handle and a hard link on the old file still see the old bytes: the
    // new content went to a new file that took the old one's name.
    const TempDir folder;
    const std::string path = folder.FilePath("target.exe");
    WriteText(path, "old content");
    ASSERT_EQ(link(path.c_str(), folder.FilePath("link.exe").c_str()), 0);
    const int oldHandle = open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldHandle, 0);

    EXPECT_TRUE(ReplaceFileAtomically(path, "new").Ok);

    char buffer[32] = {};
    const ssize_t got = pread(oldHandle, buffer, sizeof buffer, 0);
    close(oldHandle);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "old content");
    EXPECT_EQ(ReadText(folder.FilePath("link.exe")), "old content");
    EXPECT_EQ(ReadText(path), "new");
}

TEST(ReplaceFileAtomically, ReplacesALinkAndNeverWritesThroughIt) {
    const TempDir folder;
    const std::string elsewhere = folder.FilePath("elsewhere.txt");
    const std::string path = folder.FilePath("report.txt");
    WriteText(elsewhere, "untouched");
    fs::create_symlink(elsewhere, path);
    ASSERT_TRUE(ReplaceFileAtomically(path, "report").Ok);
    EXPECT_EQ(ReadText(elsewhere), "untouched");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(ReadText(path), "report");
}

TEST(ReplaceFileAtomically, KeepsThePermissionsOfTheOldFile) {
    const TempDir folder;
    const std::string path = folder.FilePath("tool.exe");
    WriteText(path, "old");
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read);
    ASSERT_TRUE(ReplaceFileAtomically(path, "new").Ok);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read);
}

// A file size limit makes the write of the new content fail half-way, as a
// full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return active_; }

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
    bool active_ = false;
};

TEST(ReplaceFileAtomically, AFailedWriteKeepsTheOldFileWhole) {
    const TempDir folder;
    const std::string path = folder.FilePath("target.exe");
    WriteText(path, "old content");
    WriteOutcome outcome;
    {
        const FileSizeLimit limit(64);
        if (!limit.Active()) GTEST_SKIP() << "cannot set a file size limit";
        outcome = ReplaceFileAtomically(path, std::string(4096, 'n'));
    }
    EXPECT_FALSE(outcome.Ok);
    EXPECT_NE(outcome.Error.find("target.exe"), std::string::npos) << outcome.Error;
    EXPECT_EQ(ReadText(path), "old content");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"target.exe"});  // no temporary left
}

TEST(ReplaceFileAtomically, ReportsADestinationThatCannotBeReplaced) {
    const TempDir folder;
    const std::string missingFolder = folder.FilePath("no/such/folder/report.txt");
    const WriteOutcome intoMissing = ReplaceFileAtomically(missingFolder, "x");
    EXPECT_FALSE(intoMissing.Ok);
    EXPECT_NE(intoMissing.Error.find("report.txt"), std::string::npos) << intoMissing.Error;

    // A folder in the way: the rename fails and the temporary file goes.
    fs::create_directory(folder.FilePath("busy"));
    fs::create_directory(folder.FilePath("busy/inside"));
    const WriteOutcome overFolder = ReplaceFileAtomically(folder.FilePath("busy"), "x");
    EXPECT_FALSE(overFolder.Ok);
    EXPECT_FALSE(overFolder.Error.empty());
    EXPECT_TRUE(fs::is_directory(folder.FilePath("busy")));
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"busy"});
}

TEST(CreateUniqueFile, MakesNewEmptyRegularFilesWithDistinctNames) {
    const TempDir folder;
    std::set<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        std::string error;
        const std::string path = CreateUniqueFile(i % 2 ? folder.Path() : folder.Path() + "/", "tmp", ".BLT", error);
        ASSERT_FALSE(path.empty()) << error;
        EXPECT_TRUE(error.empty());
        const fs::path created(path);
        EXPECT_EQ(created.parent_path(), fs::path(folder.Path()));
        const std::string name = created.filename().string();
        EXPECT_EQ(name.rfind("tmp", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".BLT") << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
        EXPECT_EQ(fs::file_size(path), 0u);
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), 100u);
}

TEST(CreateUniqueFile, ReportsAFolderThatDoesNotExist) {
    const TempDir folder;
    std::string error;
    EXPECT_EQ(CreateUniqueFile(folder.FilePath("missing"), "tmp", ".BLT", error), "");
    EXPECT_FALSE(error.empty());
}

TEST(FolderOfPath, GivesTheFolderPart) {
    EXPECT_EQ(FolderOfPath("/a/b/report.txt"), "/a/b");
    EXPECT_EQ(FolderOfPath("dir/report.txt"), "dir");
    EXPECT_EQ(FolderOfPath("report.txt"), ".");
    EXPECT_EQ(FolderOfPath("/report.txt"), "/");
}

}  // namespace
