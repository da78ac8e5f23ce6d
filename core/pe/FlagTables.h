#pragma once
// The flag words edited box by box: the file header's Characteristics, the
// optional header's DllCharacteristics and a section header's Characteristics.
// Each table lists one entry per check box, in the boxes' order, with the
// caption the box shows.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

struct FlagEntry {
    std::uint32_t Value;
    std::string_view Caption;
    // The format's name for the flag ("DYNAMIC_BASE"); empty where the table has none.
    std::string_view Name = {};
};

// File header Characteristics, one box for every flag the format defines;
// 0x0040 is reserved and has no box. Large-address-aware came after the
// others, so its box comes last.
inline constexpr std::array<FlagEntry, 15> kFileFlags{{
    {0x0001, "Relocation stripped", "RELOCS_STRIPPED"},
    {0x0002, "Executable Image", "EXECUTABLE_IMAGE"},
    {0x0004, "Line numbers stripped", "LINE_NUMS_STRIPPED"},
    {0x0008, "Local symbols stripped", "LOCAL_SYMS_STRIPPED"},
    {0x0010, "Aggressive WS Trime", "AGGRESSIVE_WS_TRIM"},
    {0x0080, "Bytes reversed low", "BYTES_REVERSED_LO"},
    {0x8000, "Bytes reversed high", "BYTES_REVERSED_HI"},
    {0x0100, "32 bit machine expected", "32BIT_MACHINE"},
    {0x0200, "Debug information stripped", "DEBUG_STRIPPED"},
    {0x0400, "Run from swap (removeable)", "REMOVABLE_RUN_FROM_SWAP"},
    {0x0800, "Run from swap (net)", "NET_RUN_FROM_SWAP"},
    {0x1000, "File System", "SYSTEM"},
    {0x2000, "Dll", "DLL"},
    {0x4000, "No multiprocessor systems", "UP_SYSTEM_ONLY"},
    {0x0020, "Large address aware (> 2 GB)", "LARGE_ADDRESS_AWARE"},
}};

// Optional header DllCharacteristics; the reserved bits 0x0001 to 0x0010 have
// no box. The names are also the ones the headers' flag lists show.
inline constexpr std::array<FlagEntry, 11> kDllFlags{{
    {0x0020, "High entropy VA", "HIGH_ENTROPY_VA"},
    {0x0040, "Dynamic base (ASLR)", "DYNAMIC_BASE"},
    {0x0080, "Force integrity checks", "FORCE_INTEGRITY"},
    {0x0100, "NX compatible (DEP)", "NX_COMPAT"},
    {0x0200, "No isolation", "NO_ISOLATION"},
    {0x0400, "No SEH", "NO_SEH"},
    {0x0800, "Do not bind", "NO_BIND"},
    {0x1000, "AppContainer", "APPCONTAINER"},
    {0x2000, "WDM driver", "WDM_DRIVER"},
    {0x4000, "Control Flow Guard", "GUARD_CF"},
    {0x8000, "Terminal server aware", "TERMINAL_SERVER_AWARE"},
}};

// Section header Characteristics; the alignment bits (0x00F00000) and
// 0x00002000, among others, have no box.
inline constexpr std::array<FlagEntry, 15> kSectionFlags{{
    {0x10000000, "Shareable in memory"},
    {0x20000000, "Executable as code"},
    {0x40000000, "Readable"},
    {0x80000000, "Writeable"},
    {0x01000000, "Contains extended relocations"},
    {0x02000000, "Discardable as needed"},
    {0x04000000, "Can't be cashed"},
    {0x08000000, "Not pageable"},
    {0x00001000, "Contains COMDAT data"},
    {0x00000200, "Contains comments or other info"},
    {0x00000800, "Won't become part of the image"},
    {0x00000020, "Contains executable code"},
    {0x00000040, "Contains initialized data"},
    {0x00000080, "Contains uninitialized data"},
    {0x00000008, "Shouldn't be padded to next boundary"},
}};

// The value the boxes stand for: each flag with a box is set exactly when its
// box is checked, and every other bit keeps what valueWhenOpened held, so a
// bit the dialog cannot show is never lost by editing the ones it can.
// checked[i] belongs to flags[i]; a flag without a checked entry counts as
// having no box, and extra entries of checked are ignored.
std::uint32_t ApplyCheckedFlags(std::span<const FlagEntry> flags, std::span<const bool> checked,
                                std::uint32_t valueWhenOpened);

// A section's alignment is a 4-bit count in its Characteristics, not a flag:
// 1 stands for 1 byte, 2 for 2 bytes ... 14 for 8192 bytes, 0 for none
// given (the default of an object file), and 15 is undefined.
inline constexpr std::uint32_t kSectionAlignMask = 0x00F00000;
inline constexpr std::uint32_t kSectionAlignShift = 20;
inline constexpr std::uint32_t kMaxSectionAlignCode = 14;

// The alignment code (0 to 15) a Characteristics value holds.
constexpr std::uint32_t SectionAlignCode(std::uint32_t characteristics) {
    return (characteristics & kSectionAlignMask) >> kSectionAlignShift;
}
// The bytes an alignment code stands for: 0 for none, 0 for the undefined 15.
constexpr std::uint32_t SectionAlignBytes(std::uint32_t code) {
    return code >= 1 && code <= kMaxSectionAlignCode ? std::uint32_t{1} << (code - 1) : 0;
}
// characteristics with its alignment bits replaced by code, every other bit kept.
constexpr std::uint32_t WithSectionAlignCode(std::uint32_t characteristics, std::uint32_t code) {
    return (characteristics & ~kSectionAlignMask) | ((code << kSectionAlignShift) & kSectionAlignMask);
}
