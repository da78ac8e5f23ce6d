/*
 * Opens libcrypto on first need and finds its functions by name; either failure ends the process,
 * so callers need no null check.
 */
#include "io/LibCrypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void CannotLoad(const std::string& what) {
    std::fprintf(stderr, "Brantle cannot go on: %s.\n", what.c_str());
    std::abort();
}

void* Library() {
    // Set up once even when threads race here. The handle is never closed, so addresses already
    // handed out stay valid.
    static void* const library = [] {
        // The major version of the headers compiled against picks the library, which keeps the two
        // compatible.
        const std::string name = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            CannotLoad("OpenSSL's " + name + " cannot be loaded (" + (why ? why : "no reason given") + ")");
        }
        return handle;
    }();
    return library;
}

}  // namespace

void* LibCryptoFunction(const char* name) {
    void* function = ::dlsym(Library(), name);
    if (function == nullptr) CannotLoad(std::string("OpenSSL's libcrypto has no function ") + name);
    return function;
}
