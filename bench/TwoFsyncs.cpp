// brantle_two_fsyncs FOLDER: a C++ program that makes two small durable
// writes and ends, built with the project's flags. compare_writes.sh times it
// beside `brantle-cli set`, whose journaled write needs at least two: the old
// bytes into a journal file, then the new bytes into the target. So it writes
// 2 bytes into FOLDER/journal (created or emptied first) and flushes it, then
// writes 2 bytes in place at offset 220 of FOLDER/target (where a PE32's
// Subsystem lies) and flushes that. Its time less brantle_bare_program's is
// the cost of the two flushes on the disk that holds FOLDER.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Writes two bytes at offset into path, opened with flags, and flushes them.
bool WriteAndFlush(const std::string& path, int flags, off_t offset, const unsigned char (&bytes)[2]) {
    const int file = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0600);
    if (file < 0) return false;
    const bool ok =
        ::pwrite(file, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes) && ::fsync(file) == 0;
    return ::close(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: brantle_two_fsyncs FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    // Different bytes in each run, so that every flush has something to write.
    const auto pid = static_cast<unsigned>(::getpid());
    const unsigned char bytes[2] = {static_cast<unsigned char>(pid), static_cast<unsigned char>(pid >> 8)};
    if (!WriteAndFlush(folder + "/journal", O_CREAT | O_TRUNC, 0, bytes) ||
        !WriteAndFlush(folder + "/target", O_CREAT, 220, bytes)) {
        std::cerr << "brantle_two_fsyncs: " << folder << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    std::cout << "two fsyncs\n";
    return 0;
}
