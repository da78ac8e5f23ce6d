#pragma once
// Pictures of the windows for the documentation: the hidden options
// "--screenshot PATH" (the main window), "--screenshot-structure PATH" (the
// File structure window's tree) and "--screenshot-layout PATH" (its Layout
// tab) save each as PNG once the target is shown, then end the program.
// "--screenshot-dark" takes them in a dark palette.

#include <QString>
#include <QStringList>
#include <optional>

class TForm1;

struct ScreenshotPaths {
    std::optional<QString> MainWindow;
    std::optional<QString> Structure;
    std::optional<QString> Layout;
    bool Dark = false;
    bool Any() const { return MainWindow || Structure || Layout; }
};

// Removes the options and their paths from arguments.
ScreenshotPaths TakeScreenshotOptions(QStringList& arguments);

// A dark palette for the whole program (Qt's Fusion style, which follows
// the palette everywhere), set before the windows are made.
void UseDarkPalette();

// Saves the asked windows shortly after start-up has run, then ends the
// event loop with 0, or 1 when a file could not be written.
void ScheduleScreenshots(TForm1& window, const ScreenshotPaths& paths);
