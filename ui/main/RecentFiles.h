#pragma once
// The targets opened last, newest first, kept in Qt's settings so that the
// list outlives the program.

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

class RecentFiles {
public:
    static constexpr int kLimit = 10;

    // settings: where the list is kept; the user's own settings file when null.
    explicit RecentFiles(std::unique_ptr<QSettings> settings = nullptr);
    ~RecentFiles();
    RecentFiles(const RecentFiles&) = delete;
    RecentFiles& operator=(const RecentFiles&) = delete;

    QStringList Paths() const;
    // Puts path first, once; the oldest past kLimit are forgotten.
    void Add(const QString& path);
    // Where the list is kept: the program's other remembered choices go there too.
    QSettings& Settings() const { return *settings_; }

private:
    std::unique_ptr<QSettings> settings_;
};
