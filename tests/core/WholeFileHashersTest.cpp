// The digests a load takes from its one read of the file equal the ones
// each digest would take reading the file on its own: the sections' MD5
// and entropy, and the Authenticode digests with their verdicts.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "io/BinaryFile.h"
#include "triage/Authenticode.h"
#include "triage/FileContents.h"
#include "triage/SectionDigests.h"

namespace {

// Holds the combined read to the results of the separate ones. Each case makes an image in memory,
// parses its summary once, then gets the same facts twice from the same source: from
// ReadFileContents, and from ComputeSectionDigests and ReadSignature called alone. No expected
// digests are written down, so the test shows that the two ways agree, not what the values are.
// The images are real fixtures, some patched, and a built one with ranges that cross or leave the
// file.
Bytes Fixture(const char* name) { return ReadWholeFile(RealFixturePath(name)); }

// signed.exe with one byte of its first section's data changed.
Bytes SignedChanged() {
    Bytes image = Fixture("signed.exe");
    const TFileStruct summary = SummaryOfImage(image);
    // XOR with 0xFF flips all eight bits, so the byte differs whatever it was. The headers stay as
    // they were, and just the hashed content no longer fits the signature.
    image[static_cast<std::size_t>(summary.Sections[0].ROffset) + 0x10] ^= 0xFF;
    return image;
}

// Sections that overlap, run past the end of the file and start past it,
// and a certificate table reaching over the CheckSum field into the
// section table: the gaps overlap one another.
Bytes Awkward() {
    PeImageBuilder builder;
    Bytes data(0x600, 0);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    builder.AddSection(".a", 0x600, 0x1000, 0x600, 0x400, kDataSectionFlags, data);
    Bytes image = builder.Build();
    // Taken before the tail is added. As the certificate table's size it makes the table, which
    // starts inside the headers, run on beyond the section's data into the tail.
    const auto size = static_cast<std::uint32_t>(image.size());
    SetSectionFields(image, 0, {{"rOffset", 0x400}, {"rSize", 0x400}});
    image.resize(image.size() + 0x1234, 0xC3);
    // The certificate entry holds a file offset, not a memory address. CheckSum lies 0x58 bytes
    // after the PE signature's start, so a table from 0x50 begins 8 bytes before it and covers it.
    SetDirectoryEntry(image, DataDirectoryIndex::kCertificate, static_cast<std::uint32_t>(PeOffsetOf(image)) + 0x50,
                      size);
    return image;
}

// Each pair is {rOffset, rSize} for the section at that index, so the image needs at least as many
// section headers as there are pairs. The file's length doesn't change.
Bytes WithSections(Bytes image, std::vector<std::pair<std::uint32_t, std::uint32_t>> rawRanges) {
    for (std::size_t i = 0; i < rawRanges.size(); ++i) {
        SetSectionFields(image, i, {{"rOffset", rawRanges[i].first}, {"rSize", rawRanges[i].second}});
    }
    return image;
}

TEST(WholeFileHashers, GiveWhatSeparateReadsGive) {
    struct Case {
        const char* What;
        std::function<Bytes()> Image;
    };
    // Images are made by functions so that each is built when its case runs.
    const std::vector<Case> cases = {
        {"hello.exe", [] { return Fixture("hello.exe"); }},
        {"hello64.exe", [] { return Fixture("hello64.exe"); }},
        {"tinylib.dll", [] { return Fixture("tinylib.dll"); }},
        {"signed.exe", [] { return Fixture("signed.exe"); }},
        {"signed.exe changed", SignedChanged},
        {"overlapping sections and gaps", Awkward},
        {"signed.exe and 9 MiB after it: digested side by side",
         [] {
             Bytes image = Fixture("signed.exe");
             for (std::size_t i = 0; i < (std::size_t{9} << 20); ++i)
                 image.push_back(static_cast<std::uint8_t>(i * 13));
             return image;
         }},
        {"sections past the end",
         [] {
             // 0x400 + 0x7FFFFFFF is 0x800003FF, more than a signed 32-bit value holds, so the end
             // of a range must be worked out in a wider type before it is cut to the file.
             return WithSections(Fixture("hello.exe"), {{0x400, 0x7FFFFFFF}, {0x7FFFFF00, 0x200}, {0x600, 0}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes image = c.Image();
        BinaryFile source;
        source.OpenBytes(image, "target.exe");
        TFileStruct summary;
        ReadPeInfo(source, summary);
        ASSERT_EQ(summary.Status, kStatusLoaded);

        const TFileContents contents = ReadFileContents(source, summary);
        // The checksum comes from the whole-file pass, so its presence shows that the results
        // compared below were taken with that pass done.
        ASSERT_TRUE(contents.ComputedChecksum.has_value()) << "the one read went through";
        const TSectionDigests alone = ComputeSectionDigests(source, summary);
        const TSectionDigests& together = contents.Triage.Sections;
        EXPECT_EQ(together.Truncated, alone.Truncated);
        EXPECT_EQ(together.Budget, alone.Budget);
        ASSERT_EQ(together.Sections.size(), alone.Sections.size());
        for (std::size_t i = 0; i < alone.Sections.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(together.Sections[i].has_value(), alone.Sections[i].has_value());
            // Both sides are known to be empty here, as the line above compared them.
            if (!alone.Sections[i]) continue;
            EXPECT_EQ(together.Sections[i]->Md5, alone.Sections[i]->Md5);
            // Exact equality is meant: the same byte counts put through the same sum give the same
            // double, so a difference means other bytes were counted.
            EXPECT_EQ(together.Sections[i]->Entropy, alone.Sections[i]->Entropy);
            EXPECT_EQ(together.Sections[i]->Offset, alone.Sections[i]->Offset);
            EXPECT_EQ(together.Sections[i]->Size, alone.Sections[i]->Size);
        }

        const TSignatureInfo signature = ReadSignature(source, summary);
        // Without this, two empty authentihashes would pass as equal. It holds for the unsigned
        // images too.
        EXPECT_FALSE(signature.Authentihash.empty());
        EXPECT_EQ(contents.Signature.Authentihash, signature.Authentihash);
        EXPECT_EQ(contents.Signature.Reason, signature.Reason);
        EXPECT_EQ(contents.Signature.DigestMatches(), signature.DigestMatches());
    }
}

}  // namespace
