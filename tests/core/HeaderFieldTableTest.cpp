// The field table's rows must tile the file header and the optional header
// up to the data directories, in each layout: a wrong offset or width shows
// as a gap or an overlap.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PeBuilder.h"
#include "pe/HeaderFieldTable.h"
#include "pe/PeSummary.h"

namespace {

TEST(HeaderFieldTable, EachLayoutTilesTheHeadersUpToTheDataDirectories) {
    struct Case {
        const char* What;
        FieldLayout HeaderField::*Layout;
        unsigned End;
    };
    const Case cases[] = {
        {"PE32", &HeaderField::Pe32, 0x78},
        {"PE32+", &HeaderField::Pe32Plus, 0x88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<FieldLayout> layouts;
        for (const HeaderField& field : kHeaderFields)
            if ((field.*c.Layout).Exists()) layouts.push_back(field.*c.Layout);
        std::sort(layouts.begin(), layouts.end(),
                  [](const FieldLayout& a, const FieldLayout& b) { return a.Offset < b.Offset; });
        unsigned next = 0x04;  // the file header follows the 4-byte signature
        for (const FieldLayout& layout : layouts) {
            EXPECT_EQ(layout.Offset, next);
            next = layout.Offset + layout.Width;
        }
        EXPECT_EQ(next, c.End);
    }
}

TEST(HeaderFieldTable, TheFourteenBoxesComeFirstInTheirOrder) {
    for (std::size_t i = 0; i < kHeaderFields.size(); ++i)
        EXPECT_EQ(kHeaderFields[i].Box, i < 14 ? i + 1 : 0) << kHeaderFields[i].Label;
}

TEST(HeaderFieldTable, SetNamesAreTheKeysWithACapitalAndFoundInAnyCase) {
    ASSERT_NE(FieldBySetName("ENTRYPOINT"), nullptr);
    EXPECT_EQ(SetNameOf(*FieldBySetName("ENTRYPOINT")), "EntryPoint");
    EXPECT_EQ(SetNameOf(*FieldBySetName("checksum")), "Checksum");
    EXPECT_EQ(SetNameOf(*FieldBySetName("dllcharacteristics")), "DllCharacteristics");
    EXPECT_EQ(FieldBySetName("AddressOfEntry"), nullptr);
}

TEST(ReadPeInfo, ReadsEveryFieldOfTheTableAtItsOffset) {
    // Each byte of the headers holds its own offset, so every field's value
    // names where it was read.
    PeImageBuilder builder;
    Bytes image = builder.Build();
    const std::size_t signature = builder.Header().PeOffset;
    for (std::size_t k = 0x04; k < 0x78; ++k) Put8(image, signature + k, static_cast<std::uint8_t>(k));
    Put16(image, signature + 0x14, 0xE0);  // keep the section table where it is
    const TempFile file = WriteTempFile(image);
    TFileStruct summary;
    ReadPeInfo(file.Path, summary);
    ASSERT_EQ(summary.Status, kStatusLoaded);
    for (const HeaderField& field : kHeaderFields) {
        std::uint64_t expected = 0;
        for (int b = field.Pe32.Width - 1; b >= 0; --b) expected = expected << 8 | (field.Pe32.Offset + b);
        if (field.Pe32.Offset == 0x14) expected = 0xE0;
        EXPECT_EQ(summary.FieldValues[IndexOfField(field)], expected) << field.Label;
        if (field.Summary) {
            EXPECT_EQ(static_cast<std::uint32_t>(summary.*field.Summary), static_cast<std::uint32_t>(expected))
                << field.Label;
        }
    }
}

}  // namespace
