// "Shell Integration": the verb for exe and dll files in the registry store,
// the desktop entry, and the "Shell" value that start-up reads.

#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DesktopIntegration.h"
#include "MainWindowTestWindows.h"
#include "ProcessInfo.h"

namespace {

const QString kExeCommandKey = QStringLiteral("\\exefile\\shell\\Load into Brantle\\command");
const QString kDllCommandKey = QStringLiteral("\\dllfile\\shell\\Load into Brantle\\command");
const QString kExeVerbKey = QStringLiteral("\\exefile\\shell\\Load into Brantle");
const QString kDllVerbKey = QStringLiteral("\\dllfile\\shell\\Load into Brantle");
const QString kProductKey = QStringLiteral("\\SOFTWARE\\Brantle");

std::int32_t ShellValue(const RegistryStore& registry) {
    return registry.ReadInteger(RegistryRoot::LocalMachine, kProductKey, QStringLiteral("Shell"));
}

bool DesktopEntryExists() {
    return QFileInfo::exists(DesktopEntryFolder() + u'/' + QString::fromLatin1(kDesktopEntryFileName));
}

// The entry's Exec line: it must start the program that wrote it, the
// installed /usr/bin/brantle or a build's own.
QString DesktopEntryExecLine() {
    QFile entry(DesktopEntryFolder() + u'/' + QString::fromLatin1(kDesktopEntryFileName));
    if (!entry.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Exec="))) return line;
    return {};
}

TEST(MainWindowShell, EachClickSwitchesBothVerbsAndTheValue) {
    MainWindowRig rig;
    rig.StartUp();
    const QString command = u'"' + ProgramPath() + QStringLiteral("\" %1");

    // Twice on and off: the second round must find nothing left by the first.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        rig.form1->ShellIntegration1->trigger();
        EXPECT_TRUE(rig.form1->ShellIntegration1->isChecked());
        EXPECT_EQ(rig.registry.ReadDefaultString(RegistryRoot::ClassesRoot, kExeCommandKey), command);
        EXPECT_EQ(rig.registry.ReadDefaultString(RegistryRoot::ClassesRoot, kDllCommandKey), command);
        EXPECT_EQ(ShellValue(rig.registry), 1);
        EXPECT_TRUE(DesktopEntryExists());
        EXPECT_EQ(DesktopEntryExecLine().toStdString(),
                  "Exec=" + QuoteExecArgument(ProgramPath()).toStdString() + " %f");

        rig.form1->ShellIntegration1->trigger();
        EXPECT_FALSE(rig.form1->ShellIntegration1->isChecked());
        EXPECT_FALSE(rig.registry.KeyExists(RegistryRoot::ClassesRoot, kExeVerbKey));
        EXPECT_FALSE(rig.registry.KeyExists(RegistryRoot::ClassesRoot, kDllVerbKey));
        EXPECT_EQ(ShellValue(rig.registry), 0);
        EXPECT_FALSE(DesktopEntryExists());
    }
    EXPECT_TRUE(rig.prompts.Messages().empty());
}

TEST(MainWindowShell, SwitchingOnRewritesAnOldCommand) {
    MainWindowRig rig;
    rig.StartUp();
    rig.registry.CreateKey(RegistryRoot::ClassesRoot, kExeCommandKey);
    rig.registry.WriteDefaultString(RegistryRoot::ClassesRoot, kExeCommandKey, QStringLiteral("\"/old/brantle\" %1"));

    rig.form1->ShellIntegration1Click();

    EXPECT_EQ(rig.registry.ReadDefaultString(RegistryRoot::ClassesRoot, kExeCommandKey),
              u'"' + ProgramPath() + QStringLiteral("\" %1"));
    rig.form1->ShellIntegration1Click();  // leaves no desktop entry behind for the next test
}

TEST(MainWindowShell, AStoreThatCannotBeWrittenIsReportedAndTheMarkStays) {
    MainWindowRig rig;
    // A folder where the store's file should be: nothing can be written there.
    ASSERT_TRUE(QDir().mkpath(rig.registry.FilePath()));

    rig.form1->ShellIntegration1Click();

    ASSERT_EQ(rig.prompts.Messages().size(), 1u);
    EXPECT_EQ(rig.prompts.Messages()[0].icon, MessageIcon::Error);
    EXPECT_FALSE(rig.form1->ShellIntegration1->isChecked()) << "the mark agrees with the unchanged value";
}

}  // namespace
