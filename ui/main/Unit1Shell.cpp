// "Shell Integration": the "Load into Brantle" verb for exe and dll files, in
// the registry store and as a desktop entry that file managers offer.

#include <QAction>

#include "DesktopIntegration.h"
#include "GeneralErrorHandler.h"
#include "MainWindowTexts.h"
#include "ProcessInfo.h"
#include "RegistryStore.h"
#include "ShellEntry.h"
#include "Unit1.h"

void TForm1::ShellIntegration1Click() {
    const bool enable = !ShellIntegration1->isChecked();
    ShellIntegration1->setChecked(enable);

    const QString verb = QString::fromLatin1(kShellVerb);
    const QString suffix = QString::fromLatin1(kShellCommandSuffix);
    const QString productKey = QString::fromLatin1(kProductKey);
    const bool done = RunGuarded(prompts_, this, [&] {
        const QString programPath = ProgramPath();
        SetShellEntry(registry_, ShellFileKind::Exe, verb, suffix, enable, programPath);
        SetShellEntry(registry_, ShellFileKind::Dll, verb, suffix, enable, programPath);
        if (enable)
            InstallDesktopEntry(verb, programPath);
        else
            RemoveDesktopEntry();  // an entry that cannot be removed is not reported
        registry_.CreateKey(RegistryRoot::LocalMachine, productKey);
        registry_.WriteInteger(RegistryRoot::LocalMachine, productKey, QString::fromLatin1(kShellValueName),
                               enable ? 1 : 0);
    });
    // "Shell" was not written: the check mark goes back to agree with it.
    if (!done) ShellIntegration1->setChecked(!enable);
}
