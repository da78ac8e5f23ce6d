#pragma once
// Pictures of the windows for the documentation: the hidden options
// "--screenshot PATH" (the main window), "--screenshot-structure PATH" (the
// File structure window's tree) and "--screenshot-layout PATH" (its Layout
// tab) save each as PNG once the target is shown, then end the program.

#include <QString>
#include <QStringList>
#include <optional>

class TForm1;

struct ScreenshotPaths {
    std::optional<QString> MainWindow;
    std::optional<QString> Structure;
    std::optional<QString> Layout;
    bool Any() const { return MainWindow || Structure || Layout; }
};

// Removes the three options and their paths from arguments.
ScreenshotPaths TakeScreenshotOptions(QStringList& arguments);

// Saves the asked windows shortly after start-up has run, then ends the
// event loop with 0, or 1 when a file could not be written.
void ScheduleScreenshots(TForm1& window, const ScreenshotPaths& paths);
