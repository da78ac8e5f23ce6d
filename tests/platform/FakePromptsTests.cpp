/*
 * Tests the fake prompts themselves, both the answers they give and the failures they raise when a
 * test's script does not match what is asked. Expected failures are caught with
 * EXPECT_NONFATAL_FAILURE, which passes if its statement raises exactly one non-fatal failure
 * containing the given text. The value returned after such a failure is checked too, since code
 * under test continues with it.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

#include "FakePrompts.h"

namespace {

TEST(FakePromptsTest, RecordsMessagesAndAnswersInQueuedOrder) {
    FakePrompts prompts;
    prompts.QueueOpenFile(QStringLiteral("/tmp/target.exe"));
    prompts.QueueYesNo(false);
    // Sits between the Yes/No answer and the save path, so the first save dialog takes the cancel
    // and the second one gets the file.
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
    // One message box, one question and three file dialogs. The message box is counted here
    // although it used no answer.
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
    // Starts as true so that the false checked below must come from the fake. The variable chosen
    // further down starts with a value for the same reason.
    bool yes = true;
    EXPECT_NONFATAL_FAILURE(yes = prompts.AskYesNo(nullptr, QStringLiteral("Q"), QStringLiteral("Sure?")),
                            "Unexpected Yes/No question \"Q\"");
    EXPECT_FALSE(yes);

    // This answer fits a save dialog, but an open dialog comes first.
    prompts.QueueSaveFile(QStringLiteral("/tmp/report.txt"));
    std::optional<QString> chosen = QStringLiteral("unset");
    EXPECT_NONFATAL_FAILURE(chosen = prompts.ChooseOpenFile(nullptr, QStringLiteral("Open"), QString()),
                            "the next queued answer is for another kind of prompt");
    EXPECT_EQ(chosen, std::nullopt);
    // The misfit answer stays for the prompt it was meant for.
    EXPECT_EQ(prompts.ChooseSaveFile(nullptr, QStringLiteral("Save"), QString()),
              std::optional<QString>(QStringLiteral("/tmp/report.txt")));
}

TEST(FakePromptsTest, QuestionWithButtonsRecordsThemAndAnswersTheQueuedOne) {
    const QStringList buttons{QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")};
    FakePrompts prompts;
    prompts.QueueChoice(1);

    // The default and escape buttons are both 2, so a result of 1 can only have come from the
    // queue.
    EXPECT_EQ(prompts.AskChoice(nullptr, QStringLiteral("T"), QStringLiteral("Save?"), buttons, 2, 2), 1);

    ASSERT_EQ(prompts.Choices().size(), 1u);
    const PromptRecord asked = prompts.Choices()[0];  // a copy: Choices() returns a new list
    EXPECT_EQ(asked.text, QStringLiteral("Save?"));
    EXPECT_EQ(asked.icon, MessageIcon::Question);
    EXPECT_EQ(asked.buttons, buttons);
    EXPECT_EQ(asked.defaultIndex, 2);
    EXPECT_EQ(asked.escapeIndex, 2);
    EXPECT_EQ(asked.chosenIndex, 1);
    EXPECT_EQ(asked.answer, QStringLiteral("Discard"));
    // Questions() covers Yes/No prompts alone, so a question with buttons must not appear there.
    EXPECT_TRUE(prompts.Questions().empty());
}

// Each case reaches the fallback by another route: an empty queue, an answer of the wrong kind,
// and index 3 where three buttons allow 0 to 2.
TEST(FakePromptsTest, QuestionWithButtonsWithoutFittingAnswerFailsAndEscapes) {
    const QStringList buttons{QStringLiteral("Reload"), QStringLiteral("Save anyway"), QStringLiteral("Cancel")};
    const struct {
        const char* name;
        std::function<void(FakePrompts&)> queue;
        const char* failure;
    } cases[] = {
        {"nothing queued", [](FakePrompts&) {}, "no answer was queued"},
        {"a Yes/No answer queued", [](FakePrompts& p) { p.QueueYesNo(true); }, "another kind of prompt"},
        {"no such button", [](FakePrompts& p) { p.QueueChoice(3); }, "is button 3, which it does not have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompts prompts;
        c.queue(prompts);
        // Neither this start value nor the default index 0 equals the escape index 2, so the
        // result shows that the escape button was used.
        int chosen = -1;
        EXPECT_NONFATAL_FAILURE(
            chosen = prompts.AskChoice(nullptr, QStringLiteral("T"), QStringLiteral("Q"), buttons, 0, 2), c.failure);
        EXPECT_EQ(chosen, 2);
        // The unused Yes/No answer is still queued in the second case, and the destructor would
        // report it as a further failure at the end of the loop body. In the other cases the queue
        // is already empty.
        prompts.DiscardAnswers();
    }
}

TEST(FakePromptsTest, AnswersNeverUsedFailTheTest) {
    // The inner block makes the fake's destructor run inside the checked statement. Declared
    // outside, it would raise its failure after the check and fail this test.
    EXPECT_NONFATAL_FAILURE(
        {
            FakePrompts prompts;
            prompts.QueueYesNo(true);
        },
        "1 queued prompt answer(s) were never used");
}

}  // namespace
