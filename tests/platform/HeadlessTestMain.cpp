// main() for the test programs that need a QApplication.
//
// Before Qt starts it selects the offscreen platform and points
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and
// XDG_RUNTIME_DIR into a fresh temporary folder (removed at the end), so no
// test touches the user's settings, desktop entries or write journal; Qt reads these once, at first use.
// A watchdog fails the running test and closes any modal window that stays
// open for kModalLimitMs: a prompt nobody answers becomes a failure, not a
// hang.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kModalLimitMs = 10000;
constexpr int kWatchIntervalMs = 250;

bool PrepareFolder(const QString& path, const char* variable) {
    if (!QDir().mkpath(path)) return false;
    // XDG_RUNTIME_DIR must belong to the user alone, or Qt complains.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return qputenv(variable, QFile::encodeName(path));
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/brantle-test-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary folder for the test: %s\n", qPrintable(scratch.errorString()));
        return 1;
    }
    const bool prepared = PrepareFolder(scratch.filePath(QStringLiteral("config")), "XDG_CONFIG_HOME") &&
                          PrepareFolder(scratch.filePath(QStringLiteral("data")), "XDG_DATA_HOME") &&
                          PrepareFolder(scratch.filePath(QStringLiteral("cache")), "XDG_CACHE_HOME") &&
                          PrepareFolder(scratch.filePath(QStringLiteral("state")), "XDG_STATE_HOME") &&
                          PrepareFolder(scratch.filePath(QStringLiteral("runtime")), "XDG_RUNTIME_DIR");
    if (!prepared) {
        std::fprintf(stderr, "Cannot prepare the XDG folders in %s\n", qPrintable(scratch.path()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");

    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);

    QTimer watchdog;
    QPointer<QWidget> watched;
    QElapsedTimer openFor;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != watched.data()) {
            watched = modal;
            openFor.start();
            return;
        }
        if (modal == nullptr || openFor.elapsed() < kModalLimitMs) return;
        ADD_FAILURE() << "The modal window \"" << modal->windowTitle().toStdString() << "\" stayed open for "
                      << kModalLimitMs / 1000 << " s with nobody to answer it; it was closed";
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        watched = nullptr;
    });
    watchdog.start(kWatchIntervalMs);

    return RUN_ALL_TESTS();
}
