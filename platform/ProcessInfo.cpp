#include "ProcessInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

QString CommandLineFromArguments(const QString& programPath, const QStringList& arguments) {
    // Arguments go in as they are, unquoted: the reader of the command line
    // takes everything after the quoted program path and its blank.
    QString commandLine = u'"' + programPath + u'"';
    for (const QString& argument : arguments) commandLine += u' ' + argument;
    return commandLine;
}

QString ProgramPath() {
    if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
