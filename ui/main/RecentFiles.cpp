#include "RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString kRecentFilesKey = QStringLiteral("RecentFiles");

}  // namespace

RecentFiles::RecentFiles(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
    if (!settings_) settings_ = std::make_unique<QSettings>(QStringLiteral("Brantle"), QStringLiteral("Brantle"));
}

RecentFiles::~RecentFiles() = default;

QStringList RecentFiles::Paths() const {
    QStringList paths = settings_->value(kRecentFilesKey).toStringList();
    // A hand-edited settings file may hold more, or blanks.
    paths.removeAll(QString());
    return paths.mid(0, kLimit);
}

void RecentFiles::Add(const QString& path) {
    // The same file reached by another relative path is one entry.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList paths = Paths();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    settings_->setValue(kRecentFilesKey, paths.mid(0, kLimit));
    settings_->sync();
}
