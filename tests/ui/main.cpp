// main() of the window tests. Before Qt starts it selects the offscreen
// platform and moves the XDG folders into a fresh temporary folder: Qt reads
// them once, and no test may touch the user's settings or desktop entries.
// A watchdog fails the running test and closes a modal window that nobody
// answers within a few seconds, so a forgotten prompt is a failure, not a hang.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr int kModalLimitMs = 5000;
constexpr int kWatchIntervalMs = 200;

bool PointVariableAt(const char* variable, const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // XDG_RUNTIME_DIR must be private to the user; the others may as well be.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return qputenv(variable, QFile::encodeName(folder));
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/brantle-ui-tests-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary folder for the tests: %s\n",
                     qPrintable(scratch.errorString()));
        return 1;
    }
    const bool ready = PointVariableAt("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config"))) &&
                       PointVariableAt("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data"))) &&
                       PointVariableAt("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache"))) &&
                       PointVariableAt("XDG_RUNTIME_DIR", scratch.filePath(QStringLiteral("runtime")));
    if (!ready) {
        std::fprintf(stderr, "Cannot prepare the XDG folders in %s\n", qPrintable(scratch.path()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");

    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);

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
        if (modal == nullptr || openFor.elapsed() < kModalLimitMs)
            return;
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
