#pragma once
// The program's registry: keys with typed values under two roots, kept per
// user in a human-readable JSON file under the XDG configuration folder
// ($XDG_CONFIG_HOME/brantle/registry.json, or ~/.config/...). Every change is
// written at once through a temporary file and a rename.
//
// Key paths use backslashes; a leading backslash is allowed and ignored
// ("\SOFTWARE\Brantle" and "SOFTWARE\Brantle" name the same key). Names are
// compared without regard to case, as the Windows registry does.
//
// Failures raise PlatformError with a message naming the key or value.

#include <QString>
#include <cstdint>

enum class RegistryRoot { LocalMachine, ClassesRoot };

class RegistryStore {
public:
    // The store in the default file under the XDG configuration folder.
    RegistryStore();
    // The store in the given file (tests).
    explicit RegistryStore(QString filePath);

    const QString& FilePath() const { return filePath_; }

    // Opening without creating: true when the key exists.
    bool KeyExists(RegistryRoot root, const QString& keyPath) const;
    // Creates the key with any missing parents (no error when it exists).
    void CreateKey(RegistryRoot root, const QString& keyPath);
    // The 32-bit integer value; raises when the key or value is missing or
    // the value is not an integer.
    std::int32_t ReadInteger(RegistryRoot root, const QString& keyPath, const QString& valueName) const;
    // Writes an integer value; the key must exist (raises otherwise).
    void WriteInteger(RegistryRoot root, const QString& keyPath, const QString& valueName, std::int32_t value);
    // Writes the key's default (unnamed) string value; the key must exist.
    void WriteDefaultString(RegistryRoot root, const QString& keyPath, const QString& text);
    // The default string value, or an empty text when the key or the value
    // is missing; raises when the default value is an integer.
    QString ReadDefaultString(RegistryRoot root, const QString& keyPath) const;
    // Deletes the key with all its subkeys. False when it could not be
    // deleted (a damaged or unwritable store, or a root); a missing key is
    // no error (true).
    bool DeleteKey(RegistryRoot root, const QString& keyPath);

private:
    QString filePath_;
};
