/*
 * Switches a file-type verb on or off in the registry; both directions build the key through
 * ShellVerbKey, so disabling removes what enabling wrote.
 */
#include "ShellEntry.h"

#include "RegistryStore.h"

QString ShellVerbKey(ShellFileKind kind, const QString& verb) {
    const QString prefix =
        kind == ShellFileKind::Exe ? QStringLiteral("\\exefile\\shell\\") : QStringLiteral("\\dllfile\\shell\\");
    return prefix + verb;
}

void SetShellEntry(RegistryStore& registry, ShellFileKind kind, const QString& verb, const QString& suffix, bool enable,
                   const QString& programPath) {
    const QString verbKey = ShellVerbKey(kind, verb);
    if (!enable) {
        // Removing just the command subkey would leave the verb itself listed.
        registry.DeleteKey(RegistryRoot::ClassesRoot, verbKey);
        return;
    }
    // For Exe and verb "Open" this is "\exefile\shell\Open\command".
    const QString commandKey = verbKey + QStringLiteral("\\command");
    registry.CreateKey(RegistryRoot::ClassesRoot, commandKey);
    // The path is quoted, so a path with blanks stays one argument; %1 is not.
    registry.WriteDefaultString(RegistryRoot::ClassesRoot, commandKey, u'"' + programPath + u'"' + suffix);
}
