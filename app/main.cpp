// The desktop program: the six windows, created once in their fixed order,
// and the event loop.

#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "NativePaths.h"
#include "ProcessInfo.h"
#include "Prompts.h"
#include "RegistryStore.h"
#include "Screenshot.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QIcon icon(QStringLiteral(":/icons/brantle-48.png"));
    icon.addFile(QStringLiteral(":/icons/brantle-256.png"));
    QApplication::setWindowIcon(icon);
    // Lets a Wayland desktop match the window to the installed entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral("brantle"));

    // The arguments as the system gave their bytes: a file name that is not
    // UTF-8 must still name its file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << PathFromNative(argv[i]);
    const ScreenshotPaths screenshots = TakeScreenshotOptions(arguments);
    if (screenshots.Dark) UseDarkPalette();

    QtPrompts prompts;
    RegistryStore registry;
    TForm1 form1(prompts, registry, CommandLineFromArguments(ProgramPath(), arguments));
    TForm2 form2(form1);
    TForm3 form3(form1);
    TForm4 form4(form1);
    TForm5 form5(form1);
    TForm6 form6(form5);
    form1.SetDialogs(&form2, &form3, &form4, &form5, &form6);
    form5.SetFlagsDialog(&form6);

    form1.show();
    if (screenshots.Any()) ScheduleScreenshots(form1, screenshots);
    return QApplication::exec();
}
