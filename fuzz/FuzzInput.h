#pragma once
// Fuzz input for the readers: the bytes themselves as a source in memory, or,
// for code that replaces a file (the rebuilder), a private temporary file
// removed when the object goes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "io/BinaryFile.h"

// The input as an open, read-only source; nothing touches the disk.
inline BinaryFile FuzzInputSource(const std::uint8_t* data, std::size_t size) {
    BinaryFile source;
    source.OpenBytes(std::span(data, size), "fuzz.exe");
    return source;
}

class FuzzInputFile {
public:
    FuzzInputFile(const std::uint8_t* data, std::size_t size) {
        char name[] = "/tmp/brantle-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t put = ::write(fd, data + done, size - done);
            if (put <= 0) std::abort();
            done += static_cast<std::size_t>(put);
        }
        ::close(fd);
        path_ = name;
    }
    ~FuzzInputFile() { ::unlink(path_.c_str()); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
