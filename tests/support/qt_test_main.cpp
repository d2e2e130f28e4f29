// The main of Qt-based test programs: headless unless a display is asked for,
// quiet about the session bus, with the QApplication, the global Application
// object and the GUI thread's message pump in place before any test runs.
#include <cstdlib>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "compat/rtl/program_name.h"
#include "compat/vcl/forms.h"
#include "compat/vcl/qt_translation.h"
#include "compat/win32/qt_message_pump.h"
#include "tests/support/headless_qt.h"

int main(int argc, char **argv)
{
    // The window's tests read its lines on standard error and map COM names
    // through its configuration folder, as the program names them.
    SetProgramName("dualconsole");
    const auto runtimeDir = dctest::PrepareHeadlessQt();
    const auto settingsDir = dctest::IsolateSettings();

    testing::InitGoogleMock(&argc, argv);
    QApplication qtApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own texts as the program shows them.
    InstallQtChineseTranslation();
    int result;
    {
        TApplication application(nullptr);
        InstallQtMessagePump([] { Application->HandleException(nullptr); });
        result = RUN_ALL_TESTS();
    }
    return result;
}
