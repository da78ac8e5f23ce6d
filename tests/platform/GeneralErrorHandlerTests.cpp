/*
 * Checks that RunGuarded runs a command and turns an exception from it into a false result and one
 * error box, tried with three exception types and with a command that succeeds. FakePrompts
 * records the messages, so the tests read back what would have been shown.
 */
#include <gtest/gtest.h>
#include <functional>
#include <new>
#include <stdexcept>

#include "FakePrompts.h"
#include "GeneralErrorHandler.h"
#include "PlatformError.h"

namespace {

TEST(RunGuardedTest, FailureEndsTheCommandAndIsShownInAnErrorBox) {
    const struct {
        const char* name;
        std::function<void()> failure;
        QString shown;
    } cases[] = {
        {"platform error",
         [] { throw PlatformError("Cannot write the registry store /x/registry.json: Permission denied"); },
         QStringLiteral("Cannot write the registry store /x/registry.json: Permission denied")},
        {"standard exception", [] { throw std::runtime_error("Disk full"); }, QStringLiteral("Disk full")},
        {"out of memory", [] { throw std::bad_alloc(); },
         QStringLiteral("There is not enough memory to finish this command.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompts prompts;
        bool finished = false;
        // The flag is set after the throwing call, so it stays false only when the exception ends
        // the command there.
        const bool ok = RunGuarded(prompts, nullptr, [&] {
            c.failure();
            finished = true;
        });
        EXPECT_FALSE(ok);
        EXPECT_FALSE(finished);
        // The count has to stop the test when it is wrong, because the checks below index element
        // 0.
        ASSERT_EQ(prompts.Messages().size(), 1u);
        EXPECT_EQ(prompts.Messages()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(prompts.Messages()[0].text, c.shown);
        EXPECT_EQ(prompts.Messages()[0].icon, MessageIcon::Error);
    }
}

TEST(RunGuardedTest, CommandThatSucceedsShowsNothing) {
    FakePrompts prompts;
    bool ran = false;
    EXPECT_TRUE(RunGuarded(prompts, nullptr, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(prompts.Shown().empty());
}

}  // namespace
