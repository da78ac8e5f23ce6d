// The loaded file's hashes in the main window: each section's MD5 and
// entropy at the end of the section list, computed by a worker after the
// load, and "Copy hashes".

#include <gtest/gtest.h>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "MainWindowTestWindows.h"
#include "describe/HashesText.h"
#include "describe/TriageNodes.h"
#include "io/BinaryFile.h"
#include "triage/FileContents.h"
#include "triage/ImportHash.h"
#include "triage/SectionDigests.h"

namespace {

constexpr int kMd5Column = 6;
constexpr int kEntropyColumn = 7;
// Long enough for a worker in the sanitizers' build.
constexpr int kWorkerTimeoutMs = 20000;

// Sections of data of their own: every byte value twice, one byte repeated,
// two byte values half and half, the imports, and no raw data at all.
Bytes FourSectionImage(std::uint8_t seed = 0) {
    Bytes mixed(0x200);
    for (std::size_t at = 0; at < mixed.size(); ++at) mixed[at] = static_cast<std::uint8_t>(at * 7 + seed);
    Bytes halves(0x200, 0x5A);
    std::fill(halves.begin(), halves.begin() + 0x100, static_cast<std::uint8_t>(0xA5 ^ seed));
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, mixed);
    builder.AddSection(".rdata", 0x1000, 0x2000, 0x200, 0x600, kRdataSectionFlags,
                       Bytes(0x200, static_cast<std::uint8_t>(0x22 + seed)));
    builder.AddSection(".data", 0x1000, 0x3000, 0x200, 0x800, kDataSectionFlags, halves);
    builder.AddSection(".idata", 0x1000, 0x4000, 0x400, 0xA00, kDataSectionFlags);
    builder.AddSection(".bss", 0x1000, 0x5000, 0, 0, kDataSectionFlags);
    builder.AddImports(0x4000, {{"KERNEL32.dll", {ImportedFunction::ByName("ExitProcess")}}});
    return builder.Build();
}

// What the core reads from the file at path.
struct CoreView {
    TFileStruct Summary;
    TImportList Imports;
    TFileContents Contents;
};

CoreView ReadWithCore(const std::string& path) {
    CoreView view;
    BinaryFile source;
    EXPECT_TRUE(source.Open(path, OpenMode::ReadOnly));
    ReadPeInfo(source, view.Summary);
    std::int32_t count = 0;
    EXPECT_TRUE(ReadImports(source, view.Summary, view.Imports, count).ok());
    view.Contents = ReadFileContents(source, view.Summary);
    return view;
}

// The MD5 and entropy cells of every row.
std::vector<std::pair<QString, QString>> DigestCells(const QTreeWidget& list) {
    std::vector<std::pair<QString, QString>> cells;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        cells.emplace_back(list.topLevelItem(row)->text(kMd5Column), list.topLevelItem(row)->text(kEntropyColumn));
    return cells;
}

// The cells the core's digests of the file at path give.
std::vector<std::pair<QString, QString>> CoreDigestCells(const std::string& path) {
    const CoreView view = ReadWithCore(path);
    std::vector<std::pair<QString, QString>> cells;
    for (const std::optional<TSectionDigest>& digest : view.Contents.Triage.Sections.Sections) {
        EXPECT_TRUE(digest.has_value());
        if (digest)
            cells.emplace_back(QString::fromStdString(digest->Md5),
                               QString::fromStdString(EntropyText(digest->Entropy)));
    }
    return cells;
}

// Waits until the worker's hashes of the loaded file have arrived.
void WaitForHashes(const TForm1& form) {
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.Copyhashes1->isEnabled(); }, kWorkerTimeoutMs))
        << "the hashes never arrived";
}

TEST(MainWindowHashes, EachRowShowsTheCoresMd5AndEntropy) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(FourSectionImage());
    TForm1& form = *rig.form1;
    ASSERT_EQ(CellTexts(*form.ListView1->headerItem()).mid(kMd5Column),
              (QStringList{QStringLiteral("MD5"), QStringLiteral("Entropy")}));
    WaitForHashes(form);

    const auto expected = CoreDigestCells(path);
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(DigestCells(*form.ListView1), expected);
    // Known values, so that a core and a window that agree on a wrong
    // digest do not pass.
    const Bytes file = ReadWholeFile(path);
    EXPECT_EQ(expected[0].first.toStdString(),
              DigestHex(DigestKind::Md5, std::span<const std::uint8_t>(file).subspan(0x400, 0x200)));
    EXPECT_EQ(expected[0].second, QStringLiteral("8.000"));
    EXPECT_EQ(expected[1].second, QStringLiteral("0.000"));
    EXPECT_EQ(expected[2].second, QStringLiteral("1.000"));
    EXPECT_EQ(expected[4], std::make_pair(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), QStringLiteral("0.000")));
    EXPECT_TRUE(rig.prompts.Shown().empty());
}

TEST(MainWindowHashes, SectionsPastTheDigestBudgetSayTheyHaveNone) {
    // Twelve sections over the same 8 MiB: the core reads twice the file and
    // 64 MiB, so the last two get no digest.
    constexpr std::uint32_t kSize = 8u << 20;
    constexpr int kSections = 12;
    PeImageBuilder builder;
    builder.AddSection(".s0", kSize, 0x1000, kSize, 0x400, kDataSectionFlags, Bytes(kSize, 0x5A));
    for (int index = 1; index < kSections; ++index)
        builder.AddSection(".s" + std::to_string(index), kSize, 0x1000 + static_cast<std::uint32_t>(index) * kSize,
                           kSize, 0x400, kDataSectionFlags);
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(builder.Build());
    TForm1& form = *rig.form1;
    WaitForHashes(form);

    const CoreView view = ReadWithCore(path);
    ASSERT_TRUE(view.Contents.Triage.Sections.Truncated);
    const auto cells = DigestCells(*form.ListView1);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kSections));
    for (std::size_t row = 0; row < cells.size(); ++row) {
        SCOPED_TRACE(row);
        const std::optional<TSectionDigest>& digest = view.Contents.Triage.Sections.Sections[row];
        if (row < 10) {
            ASSERT_TRUE(digest.has_value());
            EXPECT_EQ(cells[row].first.toStdString(), digest->Md5);
            EXPECT_EQ(cells[row].second, QStringLiteral("0.000"));
        } else {
            EXPECT_FALSE(digest.has_value());
            EXPECT_EQ(cells[row], std::make_pair(QStringLiteral("not computed"), QString()));
            EXPECT_EQ(form.ListView1->topLevelItem(static_cast<int>(row))->toolTip(kMd5Column).toStdString(),
                      SectionDigestsNote(view.Contents.Triage.Sections));
        }
    }
}

TEST(MainWindowHashes, AnotherFileLoadedDropsTheDigestsOfTheFirst) {
    MainWindowRig rig;
    rig.StartUp();
    TForm1& form = *rig.form1;
    // The second load starts before the first worker's result is taken in.
    const std::string first = rig.Load(FourSectionImage(0));
    const std::string second = rig.Load(FourSectionImage(1));
    ASSERT_NE(CoreDigestCells(first), CoreDigestCells(second));
    WaitForHashes(form);
    EXPECT_EQ(DigestCells(*form.ListView1), CoreDigestCells(second));
    // Nothing of the first arrives later either.
    QTest::qWait(200);
    EXPECT_EQ(DigestCells(*form.ListView1), CoreDigestCells(second));
}

TEST(MainWindowHashes, ARowWhoseRawDataChangedShowsNoDigestUntilSaved) {
    struct Case {
        const char* What;
        int Row;
        const char* ROffset;  // typed into the section dialog
        const char* RSize;
    };
    const Case cases[] = {
        {"PointerToRawData", 2, "00000600", "00000200"},
        {"SizeOfRawData", 0, "00000400", "00000100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(FourSectionImage());
        TForm1& form = *rig.form1;
        WaitForHashes(form);
        const auto loaded = DigestCells(*form.ListView1);

        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(c.Row));
        form.EditSection1->trigger();
        ASSERT_TRUE(rig.form5->isVisible());
        rig.form5->Edit4->setText(QString::fromLatin1(c.ROffset));
        rig.form5->Edit5->setText(QString::fromLatin1(c.RSize));
        rig.form5->Button1->click();

        auto expected = loaded;
        expected[static_cast<std::size_t>(c.Row)] = {};
        EXPECT_EQ(DigestCells(*form.ListView1), expected);
        EXPECT_FALSE(form.ListView1->topLevelItem(c.Row)->toolTip(kMd5Column).isEmpty());

        // Saved and read again: the row shows the digest of what it now covers.
        form.Savechanges1->trigger();
        ASSERT_FALSE(form.Savechanges1->isEnabled()) << "the save did not go through";
        WaitForHashes(form);
        const auto saved = DigestCells(*form.ListView1);
        EXPECT_EQ(saved, CoreDigestCells(path));
        EXPECT_FALSE(saved[static_cast<std::size_t>(c.Row)].first.isEmpty());
        EXPECT_NE(saved[static_cast<std::size_t>(c.Row)], loaded[static_cast<std::size_t>(c.Row)]);
    }
}

TEST(MainWindowHashes, AnAddedRowShowsNoDigestAndTheOthersKeepTheirs) {
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(FourSectionImage());
    TForm1& form = *rig.form1;
    WaitForHashes(form);
    const auto loaded = DigestCells(*form.ListView1);

    // The new row covers the same bytes as .rdata; still, nothing is saved yet.
    form.AddSection1->trigger();
    ASSERT_TRUE(rig.form5->isVisible());
    rig.form5->Edit4->setText(QStringLiteral("00000600"));
    rig.form5->Edit5->setText(QStringLiteral("00000200"));
    rig.form5->Button1->click();
    // And the first row removed: the others keep the digests of their own bytes.
    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
    form.RemoveSection1->trigger();

    const std::vector<std::pair<QString, QString>> expected = {loaded[1], loaded[2], loaded[3], loaded[4], {}};
    EXPECT_EQ(DigestCells(*form.ListView1), expected);
}

TEST(MainWindowHashes, CopyHashesPutsTheFilesHashesOnTheClipboard) {
    MainWindowRig rig;
    rig.StartUp();
    TForm1& form = *rig.form1;
    EXPECT_EQ(form.Copyhashes1->text(), QStringLiteral("Copy &hashes"));
    EXPECT_FALSE(form.Copyhashes1->isEnabled()) << "no file is loaded";

    const std::string path = rig.Load(FourSectionImage());
    WaitForHashes(form);
    const CoreView view = ReadWithCore(path);
    const std::string expected = HashesText(view.Contents, ImportHash(view.Imports));
    ASSERT_NE(view.Contents.Triage.File, std::nullopt);
    EXPECT_NE(expected.find("MD5: " + view.Contents.Triage.File->Md5 + "\n"), std::string::npos);
    EXPECT_NE(expected.find("\nImphash: " + *ImportHash(view.Imports) + "\n"), std::string::npos);

    // Pending edits change nothing: the hashes are those of the file on disk.
    TypeAndLeave(form.Edit5, QStringLiteral("00001234"));
    ASSERT_TRUE(form.Savechanges1->isEnabled());
    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(1));
    form.RemoveSection1->trigger();

    QGuiApplication::clipboard()->clear();
    form.Copyhashes1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    EXPECT_TRUE(rig.prompts.Shown().empty());

    form.CloseTarget();
    EXPECT_FALSE(form.Copyhashes1->isEnabled()) << "the file was closed";
}

TEST(MainWindowHashes, TheDigestColumnsDoNotWidenTheWindow) {
    MainWindowRig rig;
    rig.StartUp();
    rig.Load(FourSectionImage());
    TForm1& form = *rig.form1;
    const QTreeWidget& list = *form.ListView1;
    int tableWidth = 0;
    for (int column = 0; column < kMd5Column; ++column) tableWidth += list.columnWidth(column);
    // The list asks for the six table columns only; the digests are scrolled to.
    EXPECT_LT(list.minimumWidth(), tableWidth + list.columnWidth(kMd5Column));
    EXPECT_LE(form.width(), 1280);
    EXPECT_GT(list.horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(list.columnWidth(kMd5Column),
              QFontMetrics(list.font()).horizontalAdvance(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
}

}  // namespace
