#pragma once
// A picture of the main window for the documentation: the hidden option
// "--screenshot PATH" saves the window as PNG once the target is shown, then
// ends the program.

#include <QString>
#include <QStringList>
#include <optional>

class TForm1;

// Removes "--screenshot PATH" from arguments and returns PATH, if present.
std::optional<QString> TakeScreenshotOption(QStringList& arguments);

// Saves the window to path shortly after start-up has run, then ends the
// event loop with 0, or 1 when the file could not be written.
void ScheduleScreenshot(TForm1& window, const QString& path);
