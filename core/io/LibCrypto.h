#pragma once
// libcrypto is loaded the first time the core calls one of its functions
// (io/LibCryptoCalls.cpp), not when a program starts: most commands compute
// no digest.

// The address of libcrypto's function of that name, libcrypto loaded first
// where it is not yet. A library that cannot be loaded, or that lacks the
// function, ends the process with a sentence on standard error: the package
// depends on it, and nothing that needs it can go on without it.
void* LibCryptoFunction(const char* name);
