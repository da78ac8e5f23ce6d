// A rebuild interrupted half way, in a child process: by Ctrl-C, a request to
// terminate, a hang-up or a file-size limit. The child ends as the signal
// says, with the target whole and no temporary file beside it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EditTestSupport.h"
#include "write/Rebuild.h"

namespace {

Bytes TwoSectionImage() {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x900, 0x1000, 0xA00, 0x400, kCodeSectionFlags, NonZeroPattern(0x900, 1));
    builder.AddSection(".data", 0x100, 0x2000, 0x200, 0xE00, kDataSectionFlags, NonZeroPattern(0x100, 2));
    Bytes image = builder.Build();
    image.resize(0x1400, 0x5A);  // an overlay, dropped
    return image;
}

// Rebuilds path in a child process that first runs prepare. At the first
// step of copying data the child tells the parent and waits; the parent
// sends signal (0: none) and then lets the child go on. Returns the child's
// wait status.
int RebuildInChild(const std::string& path, const std::function<void()>& prepare, int signal) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        prepare();
        RebuildFaults faults;
        bool told = false;
        faults.AfterCopyStep = [&] {
            if (told) return;
            told = true;
            char byte = 'x';
            [[maybe_unused]] const ssize_t sent = ::write(ready[1], &byte, 1);
            // Returns once the parent has sent its signal and closed the pipe.
            [[maybe_unused]] const ssize_t got = ::read(release[0], &byte, 1);
        };
        TFileStruct info;
        ReadPeInfo(path, info);
        const Result<RebuildSizes> outcome = RebuildTarget(
            path, info, SectionRowsFromSummary(info), [] { return false; }, &faults);
        ::_exit(outcome.ok() ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) == 1 && signal != 0) ::kill(child, signal);
    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(RebuildInterrupt, LeavesTheTargetWholeAndNoTemporaryFileThenEndsAsTheSignalSays) {
    struct Case {
        const char* What;
        int Signal;  // sent half way
        std::function<void()> Prepare;
        int Ends;  // the signal that ends the child
    };
    const auto nothing = [] {};
    // Writes past 0x300 bytes fail: the headers fit, the first section does not.
    const auto sizeLimit = [] {
        const rlimit limit{0x300, 0x300};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, nothing, SIGINT},
        {"terminate", SIGTERM, nothing, SIGTERM},
        {"hang-up", SIGHUP, nothing, SIGHUP},
        {"a file-size limit", 0, sizeLimit, SIGXFSZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes before = TwoSectionImage();
        const TempFile target = WriteTempFile(before);
        const int status = RebuildInChild(target.Path, c.Prepare, c.Signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), c.Ends);
        EXPECT_EQ(ReadWholeFile(target.Path), before);
        EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
    }
}

TEST(RebuildInterrupt, ASignalTheProcessIgnoresStaysIgnored) {
    const TempFile target = WriteTempFile(TwoSectionImage());
    const int status = RebuildInChild(
        target.Path, [] { ::signal(SIGHUP, SIG_IGN); }, SIGHUP);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(SummaryOf(target.Path).SizeOfHeaders, 0x200);
    EXPECT_EQ(FolderEntries(target.Dir.Path()), std::vector<std::string>{"target.exe"});
}

}  // namespace
