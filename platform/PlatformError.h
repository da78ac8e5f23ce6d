#pragma once
// A failure of an outside service (registry store, files, desktop entries),
// in words a user understands. Raised by the platform layer; the application's
// general error handler shows it and the program goes on.

#include <stdexcept>
#include <string>

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
