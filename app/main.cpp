// Dual Console: starts the application object, creates the main window and
// runs the message loop until the window closes.
#include <csignal>

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "app/command_line_presets.h"
#include "compat/rtl/program_name.h"
#include "compat/scktcomp/descriptor_budget.h"
#include "compat/vcl/forms.h"
#include "compat/vcl/qt_translation.h"
#include "compat/win32/qt_message_pump.h"
#include "window/form1.h"

#include "app/main_icon.xpm"

int main(int argc, char *argv[])
{
    // Names the settings file, the COM port links' folder and the lines on
    // standard error.
    SetProgramName("dualconsole");
    // Before any window: --help and a bad value end the program here.
    CommandLine options;
    if (const std::optional<int> exitCode = ReadCommandLine(argc, argv, &options))
        return *exitCode;
    // Before anything opens descriptors: many clients need many.
    RaiseDescriptorLimit();
    // A log or a save that reaches the file size limit fails with EFBIG and
    // says so, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication qtApplication(argc, argv);
    // Qt's own menu items and dialogs in the window's language.
    InstallQtChineseTranslation();
    QApplication::setWindowIcon(QIcon(QPixmap(main_icon_xpm)));
    // Lets a desktop match the window to its installed menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.dualconsole.DualConsole"));
    // The main form ends the loop itself when it closes; message boxes that
    // are the last open window must not.
    QApplication::setQuitOnLastWindowClosed(false);

    TApplication application(nullptr);
    // Messages posted to the GUI thread's windows are dispatched from the Qt
    // loop; an exception out of their handlers goes to the default error box.
    InstallQtMessagePump([] { Application->HandleException(nullptr); });
    Application->Initialize();
    Application->CreateForm(Form1);
    ApplyCommandLineOnceShown(Form1, options);
    Application->Run();
    return 0;
}
