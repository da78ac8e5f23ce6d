// Which described node holds a byte: the deepest, through groups without
// bytes of their own and lists made on demand, with bounded work on a long list.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "PeBuilder.h"
#include "describe/ByteKinds.h"
#include "describe/FileLayout.h"
#include "describe/NodeAtOffset.h"
#include "read/AddressMap.h"

namespace {

StructureNode Node(std::string name, std::uint64_t offset, std::uint64_t size) {
    StructureNode node;
    node.Name = std::move(name);
    node.Offset = offset;
    node.Size = size;
    return node;
}

constexpr std::uint64_t kListStart = 0x1000;
constexpr std::size_t kListCount = 100000;

// A root with header fields, a group with no bytes, a long list of 8-byte
// entries each with a field, and a short list with a row that cannot be made.
struct Tree {
    StructureNode Root;
    std::shared_ptr<std::size_t> Made = std::make_shared<std::size_t>(0);

    Tree() {
        StructureNode headers = Node("Headers", 0, 0x200);
        headers.Children = {Node("A", 0x10, 4), Node("B", 0x14, 2)};
        StructureNode group;
        group.Name = "Group";
        group.Children = {Node("Inner", 0x300, 0x10)};

        StructureNode list;
        list.Name = "List";
        auto made = Made;
        auto entries = std::make_shared<LazyChildren>();
        entries->Count = kListCount;
        entries->Make = [made](std::size_t i) {
            ++*made;
            StructureNode entry = Node("Entry", kListStart + 8 * i, 8);
            entry.Children = {Node("Field", kListStart + 8 * i + 4, 2)};
            return entry;
        };
        list.More = entries;
        StructureNode shortList;
        shortList.Name = "Short";
        auto rows = std::make_shared<LazyChildren>();
        rows->Count = 3;
        rows->Make = [](std::size_t i) {
            if (i == 1) throw std::runtime_error("cannot be read");
            return Node("Row", 0x400 + 0x10 * i, 0x10);
        };
        shortList.More = rows;
        Root.Children = {std::move(headers), std::move(group), std::move(list), std::move(shortList)};
    }
};

TEST(NodeAtOffset, FindsTheDeepestNodeHoldingTheByte) {
    const Tree tree;
    using Path = std::vector<std::size_t>;
    const struct {
        std::uint64_t Offset;
        Path Expected;
    } cases[] = {
        {0x12, {0, 0}},  // a field in the headers
        {0x15, {0, 1}},
        {0x1F, {0}},                                  // the headers, in no field
        {0x305, {1, 0}},                              // under a group without bytes
        {kListStart, {2, 0}},                         // the list's first entry
        {kListStart + 8 * 77777 + 5, {2, 77777, 0}},  // a field of an entry far down the list
        {kListStart + 8 * 77777 + 1, {2, 77777}},
        {kListStart + 8 * (kListCount - 1) + 7, {2, kListCount - 1}},
        {0x420, {3, 2}},                    // past a row that cannot be made
        {0x250, {}},                        // nothing holds it
        {kListStart + 8 * kListCount, {}},  // just past the list
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathToNodeAt(tree.Root, c.Offset), c.Expected) << "offset " << std::hex << c.Offset;
    }
}

TEST(NodeAtOffset, AGroupStandsForTheBytesOfItsStoredChildren) {
    const Tree tree;
    EXPECT_EQ(BytesOf(tree.Root.Children[0]), (NodeSpan{0, 0x200})) << "its own";
    EXPECT_EQ(BytesOf(tree.Root.Children[1]), (NodeSpan{0x300, 0x10}));
    EXPECT_EQ(BytesOf(tree.Root), (NodeSpan{0, 0x310})) << "lists made on demand are not made for it";
    EXPECT_EQ(BytesOf(tree.Root.Children[2]), NodeSpan{});
}

TEST(NodeAtOffset, MakesFewRowsOfALongList) {
    const Tree tree;
    PathToNodeAt(tree.Root, kListStart + 8 * 54321);
    EXPECT_LT(*tree.Made, 64U) << "a long list is halved, not read whole";
}

// What each byte is part of, for the hex view's tints and status line.
TEST(ByteKinds, NamesWhatEachByteIsPartOf) {
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.SetDataDirectory(1, 0x1100, 0x28);  // imports, inside .text
    builder.SetDataDirectory(4, 0x700, 0x40);   // Security: a file offset, in the overlay
    Bytes image = builder.Build();
    image.resize(0x800, 0);  // an overlay after .text
    const TFileStruct summary = SummaryOfImage(image);
    const ByteKindMap kinds(summary, BuildFileLayout(summary, static_cast<std::int64_t>(image.size())));
    const AddressMap map(summary);
    const struct {
        std::uint64_t Offset;
        ByteKind Kind;
        const char* Place;
    } cases[] = {
        {0x0, ByteKind::Headers, "Offset 00000000 \xC2\xB7 RVA 00000000 (headers) \xC2\xB7 headers"},
        {0x410, ByteKind::SectionData, "Offset 00000410 \xC2\xB7 RVA 00001010 (.text) \xC2\xB7 section data"},
        {0x500, ByteKind::Directory, "Offset 00000500 \xC2\xB7 RVA 00001100 (.text) \xC2\xB7 directory data"},
        {0x527, ByteKind::Directory, nullptr},
        {0x528, ByteKind::SectionData, nullptr},
        {0x650, ByteKind::Overlay, "Offset 00000650 \xC2\xB7 overlay"},
        {0x710, ByteKind::Directory, nullptr},
        {0x900, ByteKind::Gap, nullptr},  // past the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kinds.At(c.Offset), c.Kind) << "offset " << std::hex << c.Offset;
        if (c.Place != nullptr) {
            EXPECT_EQ(BytePlaceText(summary, map, kinds, c.Offset), c.Place);
        }
    }
}

}  // namespace
