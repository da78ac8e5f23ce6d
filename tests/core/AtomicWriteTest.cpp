// Whole-file replacement through a temporary file, exclusive creation of
// unique files, and the descriptor that closes them.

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

#include "PeBuilder.h"
#include "io/AtomicWrite.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Names come back sorted because a directory iterator promises no order, and the tests compare the
// whole list. It doesn't descend into subfolders.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteText(const std::string& path, std::string_view text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next line of a test sees the full content.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

TEST(ReplaceFileAtomically, CreatesOrReplacesTheFileAndLeavesNothingElse) {
    const TempDir folder;
    const std::string path = folder.FilePath("report.txt");
    EXPECT_TRUE(ReplaceFileAtomically(path, "first").ok());
    EXPECT_EQ(ReadText(path), "first");
    EXPECT_TRUE(ReplaceFileAtomically(path, "second, longer").ok());
    EXPECT_EQ(ReadText(path), "second, longer");
    // Empty text after a longer one shows that no old bytes survive and that no content is still a
    // valid replacement.
    EXPECT_TRUE(ReplaceFileAtomically(path, "").ok());
    EXPECT_EQ(ReadText(path), "");
    // One entry after three calls means that each call also got rid of its temporary file.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"report.txt"});
}

TEST(ReplaceFileAtomically, NeverWritesIntoTheOldFile) {
    // A handle and a hard link on the old file still see the old bytes: the
    // new content went to a new file that took the old one's name.
    const TempDir folder;
    const std::string path = folder.FilePath("target.exe");
    WriteText(path, "old content");
    // The hard link keeps the old file reachable by name after the replacement. An implementation
    // that truncated and rewrote the file in place would change what link.exe shows.
    ASSERT_EQ(link(path.c_str(), folder.FilePath("link.exe").c_str()), 0);
    const int oldHandle = open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldHandle, 0);

    EXPECT_TRUE(ReplaceFileAtomically(path, "new").ok());

    char buffer[32] = {};
    const ssize_t got = pread(oldHandle, buffer, sizeof buffer, 0);
    close(oldHandle);
    // A failed pread returns -1. Clamping it to 0 gives an empty string and a plain mismatch,
    // where a cast of -1 would ask for an enormous string.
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
    ASSERT_TRUE(ReplaceFileAtomically(path, "report").ok());
    EXPECT_EQ(ReadText(elsewhere), "untouched");
    // symlink_status looks at the name itself. With status the check would follow a link that was
    // still there and pass on the file behind it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(ReadText(path), "report");
}

TEST(ReplaceFileAtomically, KeepsThePermissionsOfTheOldFile) {
    const TempDir folder;
    const std::string path = folder.FilePath("tool.exe");
    WriteText(path, "old");
    // This is mode 0740. Ordinary file creation gives no execute bit, so finding it afterwards
    // shows that the mode was carried over from the old file.
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read);
    ASSERT_TRUE(ReplaceFileAtomically(path, "new").ok());
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read);
}

// A file size limit makes the write of the new content fail half-way, as a
// full disk would.
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard limit stays as it was, which lets the destructor raise
    // the soft one again without privileges. The limit and the signal handler belong to the whole
    // process, so an object of this type should live no longer than the call under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails
        // with an error that the code under test can report.
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the saved limit and handler a second time, perhaps after someone else
    // had changed them.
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
    // Declared outside the block so that the result outlives the limit. The checks below, and
    // whatever the test framework writes, then run with the normal limit.
    Status outcome;
    {
        const FileSizeLimit limit(64);
        if (!limit.Active()) GTEST_SKIP() << "cannot set a file size limit";
        // 4096 bytes against a limit of 64: the first part may still be written, the rest cannot.
        // The old content is 11 bytes long and so is not affected by the limit itself.
        outcome = ReplaceFileAtomically(path, std::string(4096, 'n'));
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().Kind, FailureKind::CannotWrite);
    EXPECT_NE(outcome.error().Message.find("target.exe"), std::string::npos) << outcome.error().Message;
    EXPECT_EQ(ReadText(path), "old content");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"target.exe"});  // no temporary left
}

TEST(ReplaceFileAtomically, ReportsADestinationThatCannotBeReplaced) {
    const TempDir folder;
    const std::string missingFolder = folder.FilePath("no/such/folder/report.txt");
    const Status intoMissing = ReplaceFileAtomically(missingFolder, "x");
    ASSERT_FALSE(intoMissing);
    EXPECT_NE(intoMissing.error().Message.find("report.txt"), std::string::npos) << intoMissing.error().Message;

    // A folder in the way: the rename fails and the temporary file goes.
    fs::create_directory(folder.FilePath("busy"));
    fs::create_directory(folder.FilePath("busy/inside"));
    const Status overFolder = ReplaceFileAtomically(folder.FilePath("busy"), "x");
    ASSERT_FALSE(overFolder);
    EXPECT_EQ(overFolder.error().Kind, FailureKind::CannotWrite);
    EXPECT_FALSE(overFolder.error().Message.empty());
    EXPECT_TRUE(fs::is_directory(folder.FilePath("busy")));
    // The list covers the top level only, so "busy" alone means that no temporary file stayed
    // beside it.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"busy"});
}

TEST(CreateUniqueFile, MakesNewEmptyRegularFilesWithDistinctNames) {
    const TempDir folder;
    std::set<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        // Even rounds pass the folder with a closing slash, odd rounds without one. Both must give
        // a file whose parent is that same folder.
        const Result<std::string> made = CreateUniqueFile(i % 2 ? folder.Path() : folder.Path() + "/", "tmp", ".BLT");
        ASSERT_TRUE(made) << made.error().Message;
        const std::string& path = made.value();
        const fs::path created(path);
        EXPECT_EQ(created.parent_path(), fs::path(folder.Path()));
        const std::string name = created.filename().string();
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(name.rfind("tmp", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".BLT") << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
        EXPECT_EQ(fs::file_size(path), 0u);
        paths.insert(path);
    }
    // The set drops duplicates, so 100 entries mean that no name was handed out twice.
    EXPECT_EQ(paths.size(), 100u);
}

TEST(CreateUniqueFile, ReportsAFolderThatDoesNotExist) {
    const TempDir folder;
    const Result<std::string> made = CreateUniqueFile(folder.FilePath("missing"), "tmp", ".BLT");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().Kind, FailureKind::CannotWrite);
    EXPECT_NE(made.error().Message.find("missing"), std::string::npos) << made.error().Message;
}

// What the handler of a held-back signal saw when it finally ran.
struct SeenBySignal {
    const char* temporaryPath = nullptr;
    bool ran = false;
    bool temporaryExisted = false;
};
SeenBySignal seenBySignal;

// Does only what a handler may do: it sets flags and calls access, which POSIX lists as
// async-signal-safe. The path is a raw pointer for the same reason, and must be set before the
// signal can arrive.
extern "C" void RecordSignal(int) {
    seenBySignal.ran = true;
    seenBySignal.temporaryExisted = access(seenBySignal.temporaryPath, F_OK) == 0;
}

TEST(ReplacementFile, RemovesAnUncommittedFileBeforeLettingAHeldSignalThrough) {
    const TempDir folder;
    const std::string target = folder.FilePath("target.exe");
    WriteText(target, "old");
    struct sigaction record {};
    record.sa_handler = RecordSignal;
    sigemptyset(&record.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGHUP, &record, &previous), 0);
    // Lives outside the block because the handler reads its characters while the ReplacementFile
    // is being destroyed.
    std::string temporary;
    seenBySignal = {};
    {
        Result<ReplacementFile> created = ReplacementFile::Create(target, folder.Path(), ".t-", ".tmp");
        ASSERT_TRUE(created) << created.error().Message;
        temporary = created.value().Path();
        seenBySignal.temporaryPath = temporary.c_str();
        ASSERT_EQ(write(created.value().Descriptor(), "new", 3), 3);
        // The signal is held back as long as the ReplacementFile exists, so the handler has not
        // run on the next line, yet Interrupted already tells of the waiting signal. It is
        // delivered when the block ends.
        raise(SIGHUP);
        EXPECT_FALSE(seenBySignal.ran);
        EXPECT_TRUE(created.value().Interrupted());
    }
    // The old handler returns only after the block. Restored earlier, the held SIGHUP would meet
    // it, and the default action ends the process.
    sigaction(SIGHUP, &previous, nullptr);
    EXPECT_TRUE(seenBySignal.ran);
    EXPECT_FALSE(seenBySignal.temporaryExisted);
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"target.exe"});
}

TEST(ReplacementFile, CommitTakesTheTargetsPlaceAndMode) {
    const TempDir folder;
    const std::string target = folder.FilePath("tool.exe");
    WriteText(target, "old");
    // Mode 0500 forbids writing to the target. Commit still works because a rename needs write
    // permission on the folder, not on the file it replaces.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec);
    {
        Result<ReplacementFile> created = ReplacementFile::Create(target, folder.Path(), ".t-", ".tmp");
        ASSERT_TRUE(created) << created.error().Message;
        ASSERT_EQ(write(created.value().Descriptor(), "new", 3), 3);
        // The block then destroys the committed object before the folder is listed, so its
        // clean-up must neither remove the target nor leave anything behind.
        const Status committed = created.value().Commit();
        ASSERT_TRUE(committed) << committed.error().Message;
    }
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"tool.exe"});
}

TEST(FileDescriptor, ClosesWhatItOwnsOnceAndNothingItGaveAway) {
    const TempDir folder;
    const std::string path = folder.FilePath("file");
    WriteText(path, "x");
    // F_GETFD fails on a descriptor that is not open and changes nothing on one that is.
    const auto isOpen = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
    const int first = open(path.c_str(), O_RDONLY);
    const int second = open(path.c_str(), O_RDONLY);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        FileDescriptor owner(first);
        FileDescriptor moved(std::move(owner));
        // Reading the moved-from object is intended: it must hold -1, or its destructor would
        // close a descriptor that now belongs to moved.
        EXPECT_EQ(owner.Get(), -1);
        moved = FileDescriptor(second);  // the first goes now
        // Nothing may open a file between the assignment and this check, since a new file could be
        // given the same number and look like the old one.
        EXPECT_FALSE(isOpen(first));
        // After Release the object is empty, so neither Close nor the destructor touches second,
        // and the test has to close it itself.
        EXPECT_EQ(moved.Release(), second);
        EXPECT_TRUE(moved.Close());  // nothing left to close
    }
    EXPECT_TRUE(isOpen(second));
    close(second);
}

// A bare name gives "." and a file in the root gives "/", where cutting at the last slash would
// leave an empty string.
TEST(FolderOfPath, GivesTheFolderPart) {
    EXPECT_EQ(FolderOfPath("/a/b/report.txt"), "/a/b");
    EXPECT_EQ(FolderOfPath("dir/report.txt"), "dir");
    EXPECT_EQ(FolderOfPath("report.txt"), ".");
    EXPECT_EQ(FolderOfPath("/report.txt"), "/");
}

}  // namespace
