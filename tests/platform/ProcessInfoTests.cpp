#include <gtest/gtest.h>
#include <QFileInfo>

#include "ProcessInfo.h"

#ifdef BRANTLE_TEST_WITH_CORE
#include "io/TextUtils.h"
#endif

namespace {

// Arguments follow the quoted program after a space, with no quotes or escapes added. A path with
// spaces therefore comes back whole as the target, and a single empty argument leaves just the
// trailing space.
TEST(CommandLineFromArgumentsTest, QuotesTheProgramAndLeavesArgumentsAsTheyAre) {
    const struct {
        QString program;
        QStringList arguments;
        QString commandLine;
        QString target;  // what the start-up takes as the target
    } cases[] = {
        {QStringLiteral("/usr/bin/brantle"), {}, QStringLiteral("\"/usr/bin/brantle\""), QString()},
        {QStringLiteral("/usr/bin/brantle"),
         {QStringLiteral("/tmp/a.exe")},
         QStringLiteral("\"/usr/bin/brantle\" /tmp/a.exe"),
         QStringLiteral("/tmp/a.exe")},
        {QStringLiteral("/opt/my tools/brantle"),
         {QStringLiteral("/home/me/My Files/b c.dll")},
         QStringLiteral("\"/opt/my tools/brantle\" /home/me/My Files/b c.dll"),
         QStringLiteral("/home/me/My Files/b c.dll")},
        {QStringLiteral("/usr/bin/brantle"), {QString()}, QStringLiteral("\"/usr/bin/brantle\" "), QString()},
        {QStringLiteral("/usr/bin/brantle"),
         {QStringLiteral("\"/tmp/q.exe\"")},
         QStringLiteral("\"/usr/bin/brantle\" \"/tmp/q.exe\""),
         QStringLiteral("\"/tmp/q.exe\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        const QString commandLine = CommandLineFromArguments(c.program, c.arguments);
        EXPECT_EQ(commandLine.toStdString(), c.commandLine.toStdString());
#ifdef BRANTLE_TEST_WITH_CORE
        EXPECT_EQ(CommandLineArgument(commandLine.toStdString()), c.target.toStdString());
#endif
    }
}

TEST(ProgramPathTest, NamesThisRunningExecutable) {
    const QFileInfo program(ProgramPath());
    EXPECT_TRUE(program.isAbsolute());
    EXPECT_TRUE(program.isExecutable());
    // Both sides are resolved, so a path that leads through a symbolic link still compares equal.
    EXPECT_EQ(program.canonicalFilePath(), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

}  // namespace
