// "PE Rebuilder" from the window: the question, the report of the sizes in
// the user's decimal separator, the rebuilt file read back into the window,
// and the ways it is refused.

#include <gtest/gtest.h>
#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QTreeWidget>
#include <filesystem>

#include "MainWindowTestWindows.h"
#include "RebuildTexts.h"
#include "write/Rebuild.h"

namespace {

constexpr std::size_t kPeOffset = 0x80;

// Two sections whose data ends in many zero bytes: .text keeps 0x100 + 4
// bytes, .data 0x10 + 4. Rebuilt, the table ends at 0x1C8, so .text moves to
// 0x200 and .data to 0x400, and the file ends at 0x414 (1044 bytes) where it
// had 0xC00 (3072). .text ends 0x2000 short of .data, twice the alignment.
Bytes LooseImage() {
    PeImageBuilder builder;
    builder.Header().SizeOfHeaders = 0x400;
    builder.AddSection(".text", 0x1000, 0x1000, 0x400, 0x400, kCodeSectionFlags, Bytes(0x100, 0xCC));
    builder.AddSection(".data", 0x800, 0x4000, 0x400, 0x800, kDataSectionFlags, Bytes(0x10, 0x5A));
    return builder.Build();
}

// The default locale for as long as this object lives.
class LocaleForTest {
public:
    explicit LocaleForTest(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleForTest() { QLocale::setDefault(previous_); }
    LocaleForTest(const LocaleForTest&) = delete;
    LocaleForTest& operator=(const LocaleForTest&) = delete;

private:
    QLocale previous_;
};

TEST(MainWindowRebuild, TheRebuiltFileIsReadBackAndItsSizesReported) {
    struct Case {
        const char* name;
        bool fixVirtualSizes;
        QLocale locale;
        const char* textVSize;  // .text's VirtualSize afterwards
        const char* ratio;
    };
    const Case cases[] = {
        {"No, with a decimal point", false, QLocale::c(), "00001000", "66.02%"},
        {"Yes, with a decimal comma", true, QLocale(QLocale::German, QLocale::Germany), "00003000", "66,02%"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const LocaleForTest locale(testCase.locale);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(LooseImage());
        TForm1& form = *rig.form1;
        // Not saved, so not part of the rebuilt file.
        form.Edit5->setText(QStringLiteral("ABCDE"));
        form.Edit5OnExit();
        rig.prompts.QueueYesNo(testCase.fixVirtualSizes);

        form.PERebuilder1->trigger();

        const auto questions = rig.prompts.Questions();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].text, QString::fromLatin1(kFixVirtualSizesQuestion));
        const auto messages = rig.prompts.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Rebuilding Status ...");
        EXPECT_EQ(messages[0].icon, MessageIcon::Information);
        EXPECT_EQ(messages[0].text, QStringLiteral("Old filesize ............. 3072 bytes\r"
                                                   "New filesize ............ 1044 bytes\r"
                                                   "Minimizing ratio ........ ") +
                                        QLatin1String(testCase.ratio));

        const Bytes after = ReadWholeFile(path);
        EXPECT_EQ(after.size(), 1044u);
        EXPECT_EQ(Get32(after, kPeOffset + 0x3C), 0x200u) << "FileAlignment";
        EXPECT_EQ(Get32(after, kPeOffset + 0x54), 0x200u) << "SizeOfHeaders";
        EXPECT_EQ(Get32(after, kPeOffset + 0x28), 0x1000u) << "the entry point as the file had it";

        // The window shows the rebuilt file, with nothing pending.
        EXPECT_TRUE(form.FileLoaded);
        EXPECT_TRUE(form.FileWritable);
        EXPECT_EQ(form.Edit1->text().toStdString(), path);
        EXPECT_EQ(form.Edit5->text().toStdString(), "00001000");
        EXPECT_EQ(form.Edit11->text().toStdString(), "00000200");
        EXPECT_EQ(
            SectionTableCells(*form.ListView1->topLevelItem(0)),
            (QStringList{".text", "00001000", QLatin1String(testCase.textVSize), "00000200", "00000104", "60000020"}));
        EXPECT_EQ(SectionTableCells(*form.ListView1->topLevelItem(1)),
                  (QStringList{".data", "00004000", "00000800", "00000400", "00000014", "C0000040"}));
        EXPECT_FALSE(form.Savechanges1->isEnabled());
        EXPECT_TRUE(form.PERebuilder1->isEnabled());
    }
}

TEST(MainWindowRebuild, AsksWhetherToKeepTheDataAfterTheLastSection) {
    struct Case {
        const char* name;
        bool keep;
        std::size_t size;
    };
    // LooseImage ends at 0xC00 with its last section; 0x300 bytes follow it,
    // kept from 0x600, the first 0x200 step after the rebuilt sections.
    const Case cases[] = {
        {"Yes keeps them", true, 0x900},
        {"No drops them", false, 1044},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.StartUp();
        Bytes image = LooseImage();
        image.resize(0xF00, 0x3C);
        const std::string path = rig.Load(image);
        rig.prompts.QueueYesNo(false);
        rig.prompts.QueueYesNo(testCase.keep);

        rig.form1->PERebuilder1->trigger();

        const auto questions = rig.prompts.Questions();
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_EQ(questions[1].title, "Confirm");
        EXPECT_EQ(questions[1].text,
                  "This file holds 768 bytes after its last section (installer data, a signature "
                  "or debug symbols). Keep them at the end of the rebuilt file?");
        const Bytes after = ReadWholeFile(path);
        ASSERT_EQ(after.size(), testCase.size);
        if (testCase.keep) {
            EXPECT_EQ(Bytes(after.begin() + 0x600, after.end()), Bytes(0x300, 0x3C));
        }
        const auto messages = rig.prompts.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Rebuilding Status ...");
    }
}

TEST(MainWindowRebuild, AnEmptySectionListIsRefusedAndNothingElseHappens) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(LooseImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    while (form.ListView1->topLevelItemCount() > 0) {
        form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
        form.RemoveSection1->trigger();
    }

    form.PERebuilder1->trigger();

    ASSERT_EQ(rig.prompts.Shown().size(), 1u);
    const PromptRecord& shown = rig.prompts.Shown()[0];
    EXPECT_EQ(shown.kind, PromptKind::Message);
    EXPECT_EQ(shown.title, "Rebuilding error !!");
    EXPECT_EQ(shown.text, "This PE file can't be rebuilt without at least one section !!");
    EXPECT_EQ(shown.icon, MessageIcon::Error);
    EXPECT_EQ(ReadWholeFile(path), before);
    // Not reloaded: the target stays open with the removals pending.
    EXPECT_TRUE(form.TargetFile.IsWritable());
    EXPECT_EQ(form.Edit13->text().toStdString(), "0000");
    EXPECT_TRUE(form.Savechanges1->isEnabled());
}

TEST(MainWindowRebuild, ATargetThatCannotBeReplacedIsReportedAndShownAsItIs) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(LooseImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    {
        WriteProtection protection(path);
        if (!protection.Effective()) GTEST_SKIP() << "this system lets the test write to a file of mode 0444";
        // The window holds the file open for writing since its load; what
        // the user cannot write now is the journal, so nothing is written.
        rig.prompts.QueueYesNo(false);
        form.PERebuilder1->trigger();
    }

    EXPECT_EQ(rig.prompts.Questions().size(), 1u);
    const auto messages = rig.prompts.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Rebuilding error !!");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(path))) << messages[0].text.toStdString();
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary file is left beside the target";
    // Read again, as the file now allows: read-only.
    EXPECT_TRUE(form.FileLoaded);
    EXPECT_FALSE(form.FileWritable);
    EXPECT_EQ(form.Edit1->text().toStdString(), path);
    EXPECT_EQ(FirstColumnTexts(*form.ListView1), (QStringList{".text", ".data"}));
    EXPECT_FALSE(form.PERebuilder1->isEnabled());
}

TEST(MainWindowRebuild, ATargetDeletedBehindTheWindowIsReportedThenTheReloadFails) {
    MainWindowRig rig;
    rig.StartUp();
    const std::string path = rig.Load(LooseImage());
    std::filesystem::remove(path);

    rig.form1->PERebuilder1->trigger();

    EXPECT_TRUE(rig.prompts.Questions().empty());
    const auto messages = rig.prompts.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].title, "Rebuilding error !!");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(path))) << messages[0].text.toStdString();
    EXPECT_EQ(messages[1].title, "Error !!");
    EXPECT_EQ(messages[1].text.toStdString(),
              "Cannot open the specified file !!\r" + path + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is made in its place";
    EXPECT_FALSE(rig.form1->FileLoaded);
    EXPECT_EQ(rig.form1->ListView1->topLevelItemCount(), 0);
}

}  // namespace
