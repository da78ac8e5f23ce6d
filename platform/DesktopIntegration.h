#pragma once
// The file managers' "Load into Brantle" entry for exe and dll files: a
// desktop entry under $XDG_DATA_HOME/applications (or ~/.local/share/...).

#include <QString>

inline constexpr const char* kDesktopEntryFileName = "brantle-load-into.desktop";

// The folder that holds per-user desktop entries.
QString DesktopEntryFolder();
// The text of the entry that starts programPath with the chosen file.
QString DesktopEntryText(const QString& verb, const QString& programPath);
// A path quoted as the Desktop Entry format's Exec key wants it, exactly as
// it is written into the file: in double quotes with '"', '`', '$' and '\'
// escaped by a backslash, '%' doubled, and then the string escapes of the
// format applied (so each of those backslashes is written twice).
QString QuoteExecArgument(const QString& path);
// Writes the entry (atomically); raises PlatformError on failure.
void InstallDesktopEntry(const QString& verb, const QString& programPath);
// Removes the entry; a missing entry is no error. False when removal failed.
bool RemoveDesktopEntry();
