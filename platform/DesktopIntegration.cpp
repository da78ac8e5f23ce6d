#include "DesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "PlatformError.h"

namespace {

// Debian's MIME database types exe files (and any "MZ" file, so dll files)
// as the first; newer databases use the other two.
constexpr const char* kMimeTypes =
    "application/x-ms-dos-executable;application/x-msdownload;application/vnd.microsoft.portable-executable;";

// The refresh of the MIME cache is a courtesy; never let it hang the window.
constexpr int kRefreshTimeoutMs = 10000;

QString DesktopEntryPath() { return DesktopEntryFolder() + u'/' + QLatin1String(kDesktopEntryFileName); }

// The escapes every string value of the format takes; they are undone before
// anything else reads the value.
QString EscapeStringValue(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
            case u'\\':
                escaped += QStringLiteral("\\\\");
                break;
            case u'\n':
                escaped += QStringLiteral("\\n");
                break;
            case u'\t':
                escaped += QStringLiteral("\\t");
                break;
            case u'\r':
                escaped += QStringLiteral("\\r");
                break;
            default:
                escaped += ch;
                break;
        }
    }
    return escaped;
}

// Lets file managers find the entry for the MIME types at once, where the
// desktop keeps such a cache.
void RefreshMimeCache(const QString& folder) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (program.isEmpty()) return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, {folder});
    if (!process.waitForStarted(kRefreshTimeoutMs)) return;
    if (!process.waitForFinished(kRefreshTimeoutMs)) {
        process.kill();
        process.waitForFinished(kRefreshTimeoutMs);
    }
}

[[noreturn]] void FailToInstall(const QString& path, const QString& reason) {
    throw PlatformError(QStringLiteral("Cannot write the desktop entry %1: %2").arg(path, reason).toStdString());
}

}  // namespace

QString DesktopEntryFolder() {
    // Looked up on every call, so a changed XDG_DATA_HOME counts.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

QString QuoteExecArgument(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (const QChar ch : path) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\') quoted += u'\\';
        // A literal percent sign is doubled, or it would start a field code.
        if (ch == u'%') quoted += u'%';
        quoted += ch;
    }
    quoted += u'"';
    // Readers undo the string escapes first, then the quoting.
    return EscapeStringValue(quoted);
}

QString DesktopEntryText(const QString& verb, const QString& programPath) {
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=%1\n"
               "Exec=%2 %f\n"
               "MimeType=%3\n"
               "NoDisplay=true\n"
               "Terminal=false\n")
        .arg(EscapeStringValue(verb), QuoteExecArgument(programPath), QLatin1String(kMimeTypes));
}

void InstallDesktopEntry(const QString& verb, const QString& programPath) {
    const QString folder = DesktopEntryFolder();
    const QString path = DesktopEntryPath();
    if (!QDir().mkpath(folder)) FailToInstall(path, QStringLiteral("the folder %1 cannot be created.").arg(folder));
    const QByteArray text = DesktopEntryText(verb, programPath).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) FailToInstall(path, file.errorString());
    if (file.write(text) != text.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        FailToInstall(path, reason);
    }
    if (!file.commit()) FailToInstall(path, file.errorString());
    RefreshMimeCache(folder);
}

bool RemoveDesktopEntry() {
    const QString path = DesktopEntryPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return true;
    if (!QFile::remove(path)) return false;
    RefreshMimeCache(DesktopEntryFolder());
    return true;
}
