#pragma once
// The file managers' verb that starts this program with a chosen exe or dll,
// kept as a key with a command under the classes root of the registry store.

#include <QString>
#include <cstdint>

class RegistryStore;

enum class ShellFileKind : std::uint8_t { Exe = 0, Dll = 1 };

// The verb's key: "\exefile\shell\<verb>" or "\dllfile\shell\<verb>".
QString ShellVerbKey(ShellFileKind kind, const QString& verb);

// Enabled: the key "<verb key>\command" holds, as its default string, the
// quoted programPath followed by suffix (" %1"). Disabled: the verb key is
// deleted with its subkeys; a missing key, or one that cannot be deleted, is
// not reported. Registry failures raise PlatformError.
void SetShellEntry(RegistryStore& registry, ShellFileKind kind, const QString& verb, const QString& suffix, bool enable,
                   const QString& programPath);
