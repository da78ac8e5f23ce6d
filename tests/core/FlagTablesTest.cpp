// The value a flag dialog builds from its boxes and the value it opened with.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pe/FlagTables.h"
#include "pe/HeaderNames.h"

namespace {

// Checks how a word of flags is rebuilt from ticked boxes, and what the tables behind the boxes
// must hold for that. ApplyCheckedFlags lets a table's entries decide their own bits and takes the
// remaining bits from the opening value, so each case pairs an opening value with box numbers and
// the word they must give. The two table tests then pin one bit per box, no bit shared, and the
// exact set of bits left without a box, on which the expected words rest.
struct FlagCase {
    const char* name;
    std::span<const FlagEntry> table;
    std::uint32_t opening;
    std::vector<int> checked;  // box numbers from 1
    std::uint32_t expected;
};

TEST(ApplyCheckedFlags, BoxesSetTheirOwnBitsAndLeaveTheOthersAsOpened) {
    const std::vector<int> allFileBoxes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<int> allSectionBoxes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<int> allDllBoxes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // A bit without a box survives in both directions. With 0x00002000 opening and all fifteen
    // section boxes ticked, the boxes give 0xFF001AE8 and the kept 0x2000 makes it 0xFF003AE8;
    // clearing them all from 0xFFFFFFFF leaves the complement, 0x00FFE517.
    const FlagCase cases[] = {
        {"boxes as opened keep large-address-aware", kFileFlags, 0x012E, {2, 3, 4, 8, 15}, 0x012E},
        {"ticking Dll keeps large-address-aware", kFileFlags, 0x012E, {2, 3, 4, 8, 13, 15}, 0x212E},
        {"clearing a box keeps large-address-aware", kFileFlags, 0x0122, {8, 15}, 0x0120},
        {"clearing large-address-aware", kFileFlags, 0x0122, {2, 8}, 0x0102},
        {"every box cleared leaves the reserved 0x0040", kFileFlags, 0xFFFF, {}, 0x0040},
        {"every box ticked from nothing", kFileFlags, 0x0000, allFileBoxes, 0xFFBF},
        {"a high bit of a word is a box's", kFileFlags, 0x8000, {}, 0x0000},
        {"clearing initialized data keeps the alignment", kSectionFlags, 0x60900060, {2, 3, 12}, 0x60900020},
        {"every box cleared keeps the bits without a box", kSectionFlags, 0xFFFFFFFF, {}, 0x00FFE517},
        {"every box ticked keeps 0x2000", kSectionFlags, 0x00002000, allSectionBoxes, 0xFF003AE8},
        {"a new flag is added", kSectionFlags, 0x00000000, {1}, 0x10000000},
        {"clearing dynamic base keeps a reserved bit", kDllFlags, 0x8161, {1, 4, 11}, 0x8121},
        {"every dll box cleared keeps the reserved bits", kDllFlags, 0xFFFF, {}, 0x001F},
        {"every dll box ticked from nothing", kDllFlags, 0x0000, allDllBoxes, 0xFFE0},
        {"dll boxes as opened", kDllFlags, 0x8160, {1, 2, 4, 11}, 0x8160},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Sized for the section table, so a longer table would make first() below reach past the
        // array. Box numbers start at 1, and at() throws on a 0 or a number past the array instead
        // of writing elsewhere.
        std::array<bool, kSectionFlags.size()> checked{};
        for (int number : c.checked) checked.at(static_cast<std::size_t>(number - 1)) = true;
        EXPECT_EQ(ApplyCheckedFlags(c.table, std::span<const bool>(checked).first(c.table.size()), c.opening),
                  c.expected);
    }
}

TEST(FlagTables, EveryDefinedDllCharacteristicsBitHasOneNamedBox) {
    std::uint32_t covered = 0;
    for (const FlagEntry& flag : kDllFlags) {
        SCOPED_TRACE(flag.Caption);
        EXPECT_EQ(flag.Value & (flag.Value - 1), 0u) << "one bit per box";
        // Tested before the bit joins covered below; the other way round every entry would collide
        // with itself.
        EXPECT_EQ(covered & flag.Value, 0u) << "one box per bit";
        EXPECT_FALSE(flag.Name.empty());
        covered |= flag.Value;
    }
    EXPECT_EQ(covered, 0xFFE0u) << "every bit but the reserved 0x0001 to 0x0010";
    // The header's flag list names a bit as its box does.
    const std::vector<std::string> names = DllCharacteristicsNames(0x4140);
    // 0x4140 is 0x0040, 0x0100 and 0x4000, named from the lowest bit up.
    EXPECT_EQ(names, (std::vector<std::string>{"DYNAMIC_BASE", "NX_COMPAT", "GUARD_CF"}));
}

TEST(FlagTables, EveryDefinedCharacteristicsBitHasOneNamedBoxAfterTheFirstFourteen) {
    std::uint32_t covered = 0;
    for (const FlagEntry& flag : kFileFlags) {
        SCOPED_TRACE(flag.Caption);
        EXPECT_EQ(flag.Value & (flag.Value - 1), 0u) << "one bit per box";
        EXPECT_EQ(covered & flag.Value, 0u) << "one box per bit";
        EXPECT_FALSE(flag.Name.empty());
        covered |= flag.Value;
    }
    EXPECT_EQ(covered, 0xFFBFu) << "every bit but the reserved 0x0040";
    // The boxes the dialog always had keep their places; the new one follows.
    EXPECT_EQ(kFileFlags[4].Caption, "Aggressive WS Trime");
    EXPECT_EQ(kFileFlags[13].Caption, "No multiprocessor systems");
    EXPECT_EQ(kFileFlags[14].Value, 0x0020u);
    // The header's flag list and the command line name a bit as its box does.
    EXPECT_EQ(CharacteristicsNames(0x2122),
              (std::vector<std::string>{"EXECUTABLE_IMAGE", "LARGE_ADDRESS_AWARE", "32BIT_MACHINE", "DLL"}));
    EXPECT_EQ(FlagByName(FlagWord::Characteristics, "large_address_aware"), 0x0020u);
    EXPECT_EQ(FlagNameList(FlagWord::Characteristics).substr(0, 34), "RELOCS_STRIPPED, EXECUTABLE_IMAGE,");
}

TEST(ApplyCheckedFlags, AFlagWithoutACheckedEntryKeepsItsOpeningBit) {
    // Only the first box is known: box 2's flag (0x0002) behaves as one without a box.
    const std::array<bool, 1> firstCleared{false};
    // Box 1 (0x0001) is known and unticked, so 0x0003 loses that bit and keeps 0x0002.
    EXPECT_EQ(ApplyCheckedFlags(kFileFlags, firstCleared, 0x0003), 0x0002u);
    // More entries than flags: the extra ones stand for nothing.
    const std::array<bool, 3> extra{true, true, true};
    // A third tick that counted would bring in another bit; the result stops at 0x0001 | 0x0002
    // because the table is cut to two entries.
    EXPECT_EQ(ApplyCheckedFlags(std::span(kFileFlags).first(2), extra, 0x0000), 0x0003u);
}

}  // namespace
