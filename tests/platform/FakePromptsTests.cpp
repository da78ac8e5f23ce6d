#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "FakePrompts.h"

namespace {

TEST(FakePromptsTest, RecordsMessagesAndAnswersInQueuedOrder) {
    FakePrompts prompts;
    prompts.QueueOpenFile(QStringLiteral("/tmp/target.exe"));
    prompts.QueueYesNo(false);
    prompts.QueueCancel();
    prompts.QueueSaveFile(QStringLiteral("/tmp/report.txt"));

    prompts.ShowMessage(nullptr, QStringLiteral("Error !!"), QStringLiteral("line 1\rline 2"), MessageIcon::Error);
    EXPECT_EQ(prompts.ChooseOpenFile(nullptr, QStringLiteral("Open"), QStringLiteral("E|*.exe")),
              std::optional<QString>(QStringLiteral("/tmp/target.exe")));
    EXPECT_FALSE(prompts.AskYesNo(nullptr, QStringLiteral("Q"), QStringLiteral("Sure?")));
    EXPECT_EQ(prompts.ChooseSaveFile(nullptr, QStringLiteral("Save"), QStringLiteral("T|*.txt")), std::nullopt);
    EXPECT_EQ(prompts.ChooseSaveFile(nullptr, QStringLiteral("Save"), QStringLiteral("T|*.txt")),
              std::optional<QString>(QStringLiteral("/tmp/report.txt")));

    EXPECT_EQ(prompts.UnusedAnswers(), 0u);
    ASSERT_EQ(prompts.Shown().size(), 5u);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].title, QStringLiteral("Error !!"));
    EXPECT_EQ(prompts.Messages()[0].text, QStringLiteral("line 1\rline 2"));
    EXPECT_EQ(prompts.Messages()[0].icon, MessageIcon::Error);
    ASSERT_EQ(prompts.Questions().size(), 1u);
    EXPECT_EQ(prompts.Questions()[0].text, QStringLiteral("Sure?"));
    EXPECT_EQ(prompts.Questions()[0].answer, QStringLiteral("No"));
    ASSERT_EQ(prompts.FileDialogs().size(), 3u);
    EXPECT_EQ(prompts.FileDialogs()[0].filter, QStringLiteral("E|*.exe"));
    EXPECT_EQ(prompts.FileDialogs()[1].answer, QStringLiteral("cancel"));
}

TEST(FakePromptsTest, PromptWithoutFittingAnswerFailsTheTestAndIsDeclined) {
    FakePrompts prompts;
    bool yes = true;
    EXPECT_NONFATAL_FAILURE(yes = prompts.AskYesNo(nullptr, QStringLiteral("Q"), QStringLiteral("Sure?")),
                            "Unexpected Yes/No question \"Q\"");
    EXPECT_FALSE(yes);

    prompts.QueueSaveFile(QStringLiteral("/tmp/report.txt"));
    std::optional<QString> chosen = QStringLiteral("unset");
    EXPECT_NONFATAL_FAILURE(chosen = prompts.ChooseOpenFile(nullptr, QStringLiteral("Open"), QString()),
                            "the next queued answer is for another kind of prompt");
    EXPECT_EQ(chosen, std::nullopt);
    // The misfit answer stays for the prompt it was meant for.
    EXPECT_EQ(prompts.ChooseSaveFile(nullptr, QStringLiteral("Save"), QString()),
              std::optional<QString>(QStringLiteral("/tmp/report.txt")));
}

TEST(FakePromptsTest, AnswersNeverUsedFailTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            FakePrompts prompts;
            prompts.QueueYesNo(true);
        },
        "1 queued prompt answer(s) were never used");
}

}  // namespace
