#pragma once
// Names shown beside raw header values: the machine, the subsystem, the
// flag names of Characteristics and DllCharacteristics, the time stamp as a
// UTC date, and the data directories with the section each lies in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/PeSummary.h"

// "i386", "x86-64", "ARM64", ...; "" for a value with no name.
std::string_view MachineName(std::uint16_t machine);
// "Windows GUI", "Windows console", ...; "" for a value with no name.
std::string_view SubsystemName(std::uint16_t subsystem);
// The names of the set bits ("EXECUTABLE_IMAGE", ...), unnamed bits as hex.
std::vector<std::string> CharacteristicsNames(std::uint16_t characteristics);
std::vector<std::string> DllCharacteristicsNames(std::uint16_t dllCharacteristics);
// The flag words a command edits by name.
enum class FlagWord { Characteristics, DllCharacteristics, SectionCharacteristics };

// The bit a constant name stands for in word ("LARGE_ADDRESS_AWARE",
// "nx_compat", "MEM_WRITE"; any case); nullopt for a name the word has not.
std::optional<std::uint32_t> FlagByName(FlagWord word, std::string_view name);
// Every name of word, comma-separated, for a message.
std::string FlagNameList(FlagWord word);

// "2020-09-13 12:26:40 UTC" for seconds since 1970.
std::string UtcDateText(std::uint32_t seconds);

// The name of the section that holds a directory's start ("" for none); the
// security directory is placed by file offset, the others by RVA.
std::string SectionOfDirectory(const TFileStruct& summary, std::size_t index);
// The same for a start the directory entry does not hold yet (an edit being made).
std::string SectionOfDirectoryAt(const TFileStruct& summary, std::size_t index, std::uint32_t start);
