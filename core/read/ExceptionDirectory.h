#pragma once
// The exception directory of an x64 image: one function entry
// (RUNTIME_FUNCTION) for every function that has unwind information, sorted
// by address, which the system searches when it unwinds the stack. Itanium
// lays its entries out the same way; other machines have entries of their
// own, which are not read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/Structures.h"
#include "read/ImageReader.h"

// A big x64 DLL has tens of thousands of functions.
inline constexpr std::size_t kMaxExceptionEntries = 262144;
// What the text and JSON list at most: the tree shows every entry read.
inline constexpr std::size_t kMaxListedExceptionEntries = 65536;

inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineIa64 = 0x0200;

struct TRuntimeFunction {
    // The values by the rows of kRuntimeFunctionFields.
    std::array<std::uint32_t, kRuntimeFunctionFields.size()> Fields{};
    // Where the entry lies in the file; nullopt in a virtual tail.
    std::optional<std::uint64_t> FileOffset;

    std::uint32_t BeginAddress() const { return Fields[0]; }
    std::uint32_t EndAddress() const { return Fields[1]; }
    std::uint32_t UnwindInfoAddress() const { return Fields[2]; }
};

struct TExceptionList : ReadNote {
    // The image has an exception directory (an RVA and a size that are not 0).
    bool Present = false;
    std::vector<TRuntimeFunction> Entries;
};

// The sentence the text gives when it lists fewer entries than were read;
// "" when it lists them all.
std::string ExceptionListedNote(const TExceptionList& list);

// Reads the whole entries the directory's size holds, in order, up to
// maxEntries; a size that is no multiple of an entry's leaves its tail unread.
// For a machine whose entries are laid out otherwise the list stays empty
// and its note says why.
TExceptionList ReadExceptionDirectory(ImageReader& reader, const TFileStruct& summary,
                                      std::size_t maxEntries = kMaxExceptionEntries);
