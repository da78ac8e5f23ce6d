// Values and strings at byte offsets: little-endian values, the end-of-file
// rules, offsets outside the file and writes that must touch nothing else.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "io/ByteAccess.h"

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed open
// the caller goes on with a closed file, and its own checks then fail too.
BinaryFile OpenOrFail(const std::string& path, OpenMode mode) {
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, mode)) << path;
    return file;
}

// 108 bytes: 0x00..0x63 counting up, then 78 56 34 12 at 100, FF FF FF FF at 104.
Bytes CountingBytes() {
    Bytes bytes;
    for (std::uint8_t i = 0; i < 100; ++i) Put8(bytes, i, i);
    PutBytes(bytes, 100, Bytes{0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF});
    return bytes;
}

// The same bytes through every kind of source a reader may get: a file read
// directly, a file read through the page cache of a load, and memory.
struct Source {
    const char* kind;
    BinaryFile file;
};

// Member order matters. bytes is initialised before target, which is written from it, and all
// comes last so that its files are closed before the temporary file and the bytes go away. The
// memory source reads the member and not the constructor's argument, which is often a temporary.
struct Sources {
    explicit Sources(const Bytes& content) : bytes(content), target(WriteTempFile(bytes)) {
        all.push_back({"file", OpenOrFail(target.Path, OpenMode::ReadOnly)});
        all.push_back({"cached file", OpenOrFail(target.Path, OpenMode::ReadOnly)});
        all.back().file.EnableReadCache();
        all.push_back({"memory", BinaryFile()});
        all.back().file.OpenBytes(bytes, "memory.exe");
    }
    Bytes bytes;  // what the memory source reads; kept alive with it
    TempFile target;
    std::vector<Source> all;
};

struct ReadCase {
    const char* what;
    std::int64_t offset;
    std::uint8_t width;
    std::int32_t expected;
};

TEST(ReadFileValue, ReadsLittleEndianValuesAndFollowsTheEndOfFileRules) {
    Sources sources(CountingBytes());
    // At offset 106 two FF bytes are left and the last one is repeated twice, giving FFFFFFFF. The
    // row at 1 << 40 guards against offsets cut to 32 bits: that would read offset 0 and return
    // 0x03020100 in place of 0.
    const ReadCase cases[] = {
        {"dword", 100, kWidthDword, 0x12345678},
        {"word", 100, kWidthWord, 0x5678},
        {"byte", 100, kWidthByte, 0x78},
        {"dword of FF bytes is negative", 104, kWidthDword, -1},
        {"word of FF bytes is zero-extended", 104, kWidthWord, 65535},
        {"byte of FF is zero-extended", 107, kWidthByte, 255},
        {"first byte of the file", 0, kWidthDword, 0x03020100},
        {"two bytes inside, two past the end", 106, kWidthDword, static_cast<std::int32_t>(0xFFFFFFFF)},
        {"one byte inside: it repeats", 107, kWidthWord, 0xFFFF},
        {"at the end of the file", 108, kWidthDword, 0},
        {"wholly past the end", 200, kWidthDword, 0},
        {"far past the end", 0x7FFFFFFF, kWidthDword, 0},
        {"far past 32 bits", std::int64_t{1} << 40, kWidthDword, 0},
        {"negative offset", -1, kWidthByte, 0},
        {"negative dword reaching into the file", -2, kWidthDword, 0},
        {"most negative offset", INT32_MIN, kWidthDword, 0},
        {"unknown width code 0", 100, 0, 0},
        {"unknown width code 4", 100, 4, 0},
    };
    for (Source& source : sources.all) {
        // The rows near the end count on this size; another one would make them test something
        // else.
        EXPECT_EQ(source.file.Size(), 108) << source.kind;
        for (const ReadCase& c : cases)
            EXPECT_EQ(ReadFileValue(source.file, c.offset, c.width), c.expected) << source.kind << ": " << c.what;
    }
}

TEST(ReadFileValue, RepeatsTheLastByteReadForEachMissingByte) {
    Sources sources(Bytes{0x12, 0x34});
    for (Source& source : sources.all) {
        BinaryFile& file = source.file;
        // The bytes read are 12 34, and 34 fills the two missing places: 12 34 34 34 is
        // 0x34343412. At offset 2 no byte was read, so there is nothing to repeat and the result
        // is 0.
        EXPECT_EQ(ReadFileValue(file, 0, kWidthDword), 0x34343412) << source.kind;
        EXPECT_EQ(ReadFileValue(file, 1, kWidthDword), 0x34343434) << source.kind;
        EXPECT_EQ(ReadFileValue(file, 1, kWidthWord), 0x3434) << source.kind;
        EXPECT_EQ(ReadFileValue(file, 2, kWidthDword), 0) << source.kind;
    }
}

TEST(ReadFileValue, AnEmptyFileReadsZero) {
    Sources sources(Bytes{});
    for (Source& source : sources.all) {
        // A size of zero must not be mistaken for a file that failed to open.
        EXPECT_TRUE(source.file.IsOpen()) << source.kind;
        EXPECT_EQ(ReadFileValue(source.file, 0, kWidthDword), 0) << source.kind;
    }
}

TEST(ReadFileValue, ValuesAcrossACachePageBoundaryAreWhole) {
    constexpr std::size_t kPage = BinaryFile::kReadCachePageSize;
    // The value's low two bytes end the first page and its high two bytes are all that the second
    // page holds. A read at kPage thus gets 34 12 and repeats 12, giving 0x12121234.
    Bytes bytes(kPage + 2, 0);
    PutBytes(bytes, kPage - 2, Bytes{0x78, 0x56, 0x34, 0x12});
    Sources sources(bytes);
    for (Source& source : sources.all) {
        EXPECT_EQ(ReadFileValue(source.file, kPage - 2, kWidthDword), 0x12345678) << source.kind;
        EXPECT_EQ(ReadFileValue(source.file, kPage, kWidthDword), 0x12121234) << source.kind;
    }
}

// A load holds the pages it read: reading one page between every other page
// of a file larger than the cache never reads that page again, and a page
// that was evicted reads its own bytes when it comes back.
TEST(BinaryFile, TheReadCacheKeepsThePagesInUseAndEvictsTheOldest) {
    constexpr std::int64_t kPage = BinaryFile::kReadCachePageSize;
    // 77 pages more than the cache can hold, so pages must be evicted during the walk.
    constexpr std::int64_t kPages = BinaryFile::kReadCacheBytes / kPage + 77;
    const TempFile target = WriteTempFile(Bytes{});
    {
        BinaryFile writer = OpenOrFail(target.Path, OpenMode::ReadWrite);
        // Each page starts with its number plus one, so page 0 holds 1 and can't be confused with
        // the 0 of a read that found nothing. The writes past the end grow the file, and the last
        // page is just four bytes long.
        for (std::int64_t page = 0; page < kPages; ++page)
            ASSERT_TRUE(WriteFileValue(writer, static_cast<std::int32_t>(page + 1), page * kPage, kWidthDword));
    }
    BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadOnly);
    file.EnableReadCache();
    for (std::int64_t page = 1; page < kPages; ++page) {
        // Touching page 0 in every round keeps it recently used. A cache that evicted by age of
        // loading would drop it and read it again, and the byte count below would exceed the file
        // size.
        ASSERT_EQ(ReadFileValue(file, 0, kWidthDword), 1) << page;
        ASSERT_EQ(ReadFileValue(file, page * kPage, kWidthDword), page + 1) << page;
    }
    EXPECT_EQ(file.BytesRead(), static_cast<std::uint64_t>(file.Size()));  // every page once
    // The second pass brings evicted pages back. It checks only their values, as those reads add
    // to the byte count.
    for (std::int64_t page = 1; page < kPages; ++page)
        ASSERT_EQ(ReadFileValue(file, page * kPage, kWidthDword), page + 1) << page;
}

TEST(ReadFileValue, SeesWritesMadeThroughAnotherHandle) {
    const TempFile target = WriteTempFile(Bytes(16, 0));
    BinaryFile reader = OpenOrFail(target.Path, OpenMode::ReadOnly);
    BinaryFile writer = OpenOrFail(target.Path, OpenMode::ReadWrite);
    // This first read gives the handle a chance to buffer the old bytes; without it the test could
    // not catch a stale value.
    EXPECT_EQ(ReadFileValue(reader, 4, kWidthDword), 0);
    ASSERT_TRUE(WriteFileValue(writer, 0x11223344, 4, kWidthDword));
    EXPECT_EQ(ReadFileValue(reader, 4, kWidthDword), 0x11223344);
}

TEST(ReadFileValue, ACachedHandleSeesItsOwnWrites) {
    const TempFile target = WriteTempFile(Bytes(16, 0));
    BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadWrite);
    file.EnableReadCache();
    // Loads the page into the cache, so the write below has to update or drop the cached copy as
    // well as change the file.
    EXPECT_EQ(ReadFileValue(file, 8, kWidthDword), 0);
    ASSERT_TRUE(WriteFileValue(file, 0x0BADF00D, 8, kWidthDword));
    EXPECT_EQ(ReadFileValue(file, 8, kWidthDword), 0x0BADF00D);
}

struct WriteCase {
    const char* what;
    std::int32_t value;
    std::int64_t offset;
    std::uint8_t width;
    // Lists every byte that may differ after the write. A wrong byte order, a wrong width or a
    // stray write shows as a mismatch elsewhere.
    std::vector<std::pair<std::size_t, std::uint8_t>> changed;  // offset, new byte
};

// Every write starts from 16 bytes of 0xAA and must change exactly the listed bytes.
TEST(WriteFileValue, WritesExactlyTheBytesOfItsWidth) {
    const WriteCase cases[] = {
        {"word", 0x1234, 6, kWidthWord, {{6, 0x34}, {7, 0x12}}},
        {"zero dword", 0, 0, kWidthDword, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"dword", 0x12345678, 12, kWidthDword, {{12, 0x78}, {13, 0x56}, {14, 0x34}, {15, 0x12}}},
        {"negative dword", -2, 4, kWidthDword, {{4, 0xFE}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}}},
        {"byte", 0xAB, 15, kWidthByte, {{15, 0xAB}}},
        {"byte zero", 0, 9, kWidthByte, {{9, 0}}},
        {"wider value keeps its low bytes", 0x12345678, 2, kWidthWord, {{2, 0x78}, {3, 0x56}}},
    };
    for (const WriteCase& c : cases) {
        // 0xAA is not zero, so a zero written by mistake is visible.
        const Bytes before(16, 0xAA);
        const TempFile target = WriteTempFile(before);
        {
            BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadWrite);
            EXPECT_TRUE(WriteFileValue(file, c.value, c.offset, c.width)) << c.what;
        }
        Bytes expected = before;
        for (const auto& [offset, byte] : c.changed) expected[offset] = byte;
        // Comparing whole vectors checks the length too: the writes that end at byte 15 must not
        // grow the file.
        EXPECT_EQ(ReadWholeFile(target.Path), expected) << c.what;
    }
}

TEST(WriteFileValue, PastTheEndGrowsTheFileWithZerosInTheGap) {
    const TempFile target = WriteTempFile(Bytes{1, 2});
    {
        BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadWrite);
        EXPECT_TRUE(WriteFileValue(file, 0x0201, 5, kWidthWord));
    }
    // The file had two bytes and the word goes to offset 5, so offsets 2 to 4 are the gap. 0x0201
    // is stored low byte first, as 1, 2.
    EXPECT_EQ(ReadWholeFile(target.Path), (Bytes{1, 2, 0, 0, 0, 1, 2}));
}

TEST(ByteAccess, NegativeOffsetsWriteNothing) {
    const Bytes before = CountingBytes();
    const TempFile target = WriteTempFile(before);
    {
        BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadWrite);
        // The last three bytes of this dword would fall inside the file. The write is refused as a
        // whole, not clipped to the part that fits.
        EXPECT_FALSE(WriteFileValue(file, 0x11223344, -1, kWidthDword));
        EXPECT_FALSE(WriteFileValue(file, 0x11223344, -4, kWidthDword));
        EXPECT_FALSE(WriteFileValue(file, 0x7F, INT32_MIN, kWidthByte));
        EXPECT_FALSE(WriteFileString(file, "ABCDEF", -3));
    }
    EXPECT_EQ(ReadWholeFile(target.Path), before);
}

TEST(ByteAccess, ReadOnlyFileIsNeverWritten) {
    const Bytes before = CountingBytes();
    const TempFile target = WriteTempFile(before);
    {
        BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadOnly);
        EXPECT_FALSE(file.IsWritable());
        EXPECT_FALSE(WriteFileValue(file, 0x1234, 6, kWidthWord));
        // Offset 200 lies past the 108 bytes, so this also covers a write that would have to grow
        // the file.
        EXPECT_FALSE(WriteFileValue(file, 0x55, 200, kWidthByte));
        EXPECT_FALSE(WriteFileString(file, "PE", 0));
    }
    EXPECT_EQ(ReadWholeFile(target.Path), before);

    // A separate copy, so that before stays unchanged as the reference if the source did write to
    // its memory.
    Bytes memory = before;
    BinaryFile source;
    source.OpenBytes(memory);
    EXPECT_FALSE(source.IsWritable());
    EXPECT_FALSE(WriteFileValue(source, 0x1234, 6, kWidthWord));
    EXPECT_FALSE(WriteFileString(source, "PE", 0));
    EXPECT_EQ(memory, before);
}

// A BinaryFile that was never opened follows the same rules as a read past the end: zero or an
// empty string, with no error raised.
TEST(ByteAccess, AClosedFileReadsZeroAndWritesNothing) {
    BinaryFile file;
    EXPECT_EQ(ReadFileValue(file, 0, kWidthDword), 0);
    EXPECT_EQ(ReadFileString(file, 0), "");
    EXPECT_FALSE(WriteFileValue(file, 1, 0, kWidthByte));
}

TEST(ByteAccess, AFailingDeviceIsReportedAsAFailedWrite) {
    const TempFile target = WriteTempFile(Bytes(8, 0));
    BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadWrite);
    // The dword needs four bytes and only two are allowed, so it fails part-way. The two-character
    // string would fit a new budget of 2; its failure shows that the budget does not start again
    // for each write.
    file.SetWriteBudgetForTesting(2);
    EXPECT_FALSE(WriteFileValue(file, 0x11223344, 0, kWidthDword));
    EXPECT_FALSE(WriteFileString(file, "AB", 4));
}

TEST(WriteFileString, WritesTheCharactersAndNoZero) {
    const Bytes before(16, 0xAA);
    const TempFile target = WriteTempFile(before);
    {
        BinaryFile file = OpenOrFail(target.Path, OpenMode::ReadWrite);
        EXPECT_TRUE(WriteFileString(file, ".text", 3));
        EXPECT_TRUE(WriteFileString(file, "", 12));                          // writes nothing
        // The length is given because the text is raw bytes. Converted to UTF-8, 0xE4 would take
        // two bytes and move the 0x01 along.
        EXPECT_TRUE(WriteFileString(file, std::string("\xE4\x01", 2), 13));  // bytes, no code-page conversion
    }
    Bytes expected = before;
    // ".text" covers offsets 3 to 7. Offset 8 keeps its 0xAA, which proves that no closing zero
    // was written.
    PutString(expected, 3, ".text");
    expected[13] = 0xE4;
    expected[14] = 0x01;
    EXPECT_EQ(ReadWholeFile(target.Path), expected);
}

struct StringCase {
    const char* what;
    std::int64_t offset;
    std::size_t maxLength;
    std::string expected;
    // True only if the limit ended the string while more characters followed; an end at a zero
    // byte or at the end of the file is not a cut.
    bool cut;
};

TEST(ReadFileString, StopsAtTheZeroByteTheLimitOrTheEndOfTheFile) {
    // The offsets in the table follow from this layout. The name takes 4 to 11 with its zero at
    // 12, the x's take 13 to 312 with their zero at 313, and "tail" starts at 314. The p's begin
    // 100 bytes before the page boundary and end 100 bytes after it. "end" has no zero and
    // finishes the file at kPage + 153.
    Bytes bytes;
    PutBytes(bytes, 0, Bytes{'P', 'E', 0, 0});
    PutCString(bytes, 4, "ABCDEFGH");
    PutCString(bytes, 13, std::string(300, 'x'));  // longer than any read chunk
    PutString(bytes, 314, "tail");                 // the zeros of the gap end it
    constexpr std::size_t kPage = BinaryFile::kReadCachePageSize;
    PutCString(bytes, kPage - 100, std::string(200, 'p'));  // across a page of the cache
    PutString(bytes, kPage + 150, "end");
    Sources sources(bytes);

    // With a limit of 8, "ABCDEFGH" is complete, so the reader must look at the byte after the
    // limit to tell this from a real cut.
    const StringCase cases[] = {
        {"signature", 0, kNoStringLimit, "PE", false},
        {"at a zero byte", 2, kNoStringLimit, "", false},
        {"name", 4, kNoStringLimit, "ABCDEFGH", false},
        {"limit cuts", 4, 4, "ABCD", true},
        {"limit reached at the zero byte", 4, 8, "ABCDEFGH", false},
        {"long text", 13, kNoStringLimit, std::string(300, 'x'), false},
        {"text before a gap", 314, kNoStringLimit, "tail", false},
        {"across a cache page", kPage - 100, kNoStringLimit, std::string(200, 'p'), false},
        {"cut across a cache page", kPage - 100, 150, std::string(150, 'p'), true},
        {"end of file before a zero", kPage + 150, kNoStringLimit, "end", false},
        {"last byte", kPage + 152, kNoStringLimit, "d", false},
        {"at the end of the file", kPage + 153, kNoStringLimit, "", false},
        {"past the end", 10000, kNoStringLimit, "", false},
        {"negative", -1, kNoStringLimit, "", false},
    };
    for (Source& source : sources.all) {
        for (const StringCase& c : cases) {
            // Starts as the opposite of the expected value, so a call that never sets the flag
            // fails in both directions.
            bool cut = !c.cut;
            EXPECT_EQ(ReadFileString(source.file, c.offset, c.maxLength, &cut), c.expected)
                << source.kind << ": " << c.what;
            EXPECT_EQ(cut, c.cut) << source.kind << ": " << c.what;
        }
    }
}

TEST(ReverseByChunks, JoinsTheChunksLastFirstAndDropsAShortTail) {
    // Chunks are counted from the front and an incomplete last one is dropped: "12345" by 2 gives
    // 12 and 34, loses the 5 and becomes "3412". By 2, eight hex digits swap the byte order of a
    // dword. A chunk size of zero or less gives an empty string.
    const struct {
        const char* text;
        int chunkSize;
        const char* expected;
    } cases[] = {
        {"80000010", 2, "10000080"},
        {"12345", 2, "3412"},
        {"1", 2, ""},
        {"", 2, ""},
        {"0000001A", 2, "1A000000"},
        {"abcdef", 3, "defabc"},
        {"abc", 1, "cba"},
        {"abcd", 4, "abcd"},
        {"abc", 4, ""},
        {"abc", 0, ""},
        {"abc", -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReverseByChunks(c.text, c.chunkSize), c.expected) << c.text << " / " << c.chunkSize;
}

TEST(BinaryFile, OpensOnlyExistingRegularFiles) {
    const TempDir folder;
    BinaryFile file;
    EXPECT_FALSE(file.Open(folder.FilePath("missing.exe"), OpenMode::ReadWrite));
    EXPECT_FALSE(std::filesystem::exists(folder.FilePath("missing.exe")));  // never creates
    // POSIX lets a folder be opened for reading, so a successful open is not enough and the file
    // type has to be checked.
    EXPECT_FALSE(file.Open(folder.Path(), OpenMode::ReadOnly));
    EXPECT_FALSE(file.IsOpen());
}

TEST(BinaryFile, RefusingLinksOpensOnlyAFileWithOneNameOfItsOwn) {
    // A temporary file that someone replaced by a link, or gave a second
    // name, since it was created must not be written through.
    const TempFile plain = WriteTempFile(Bytes{1, 2, 3});
    const std::string symbolic = plain.Dir.FilePath("symbolic.tmp");
    const std::string hard = plain.Dir.FilePath("hard.tmp");
    // Needs a file of its own. A hard link adds a second name to plain, and the link count belongs
    // to the file, so afterwards plain is refused under its first name as well.
    const TempFile alone = WriteTempFile(Bytes{4, 5, 6}, "alone.tmp");
    // The symbolic link points to the file with a single name. It is therefore refused for being a
    // link and not for the link count of its target.
    std::filesystem::create_symlink(alone.Path, symbolic);
    std::filesystem::create_hard_link(plain.Path, hard);
    struct Case {
        std::string Path;
        LinkPolicy Links;
        bool Opens;
    } const cases[] = {
        {alone.Path, LinkPolicy::Refuse, true}, {symbolic, LinkPolicy::Refuse, false},
        {hard, LinkPolicy::Refuse, false},      {plain.Path, LinkPolicy::Refuse, false},
        {symbolic, LinkPolicy::Follow, true},   {hard, LinkPolicy::Follow, true},
    };
    for (const Case& c : cases) {
        // A new object for each row, so IsOpen cannot report a file left open by the row before.
        BinaryFile file;
        EXPECT_EQ(file.Open(c.Path, OpenMode::ReadWrite, c.Links), c.Opens) << c.Path;
        EXPECT_EQ(file.IsOpen(), c.Opens) << c.Path;
    }
}

}  // namespace
