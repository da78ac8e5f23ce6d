#pragma once
// What the process knows of itself.

#include <QString>
#include <QStringList>

// The whole command line as one string, the way Windows hands it over: the
// program path in double quotes, then a blank and the arguments joined by
// blanks. With no argument there is no trailing blank.
QString CommandLineFromArguments(const QString& programPath, const QStringList& arguments);

// The full path of the running program's executable.
QString ProgramPath();
