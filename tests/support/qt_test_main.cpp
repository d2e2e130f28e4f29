// The main of Qt-based test programs: headless unless a display is asked for,
// quiet about the session bus, with the QApplication, the global Application
// object and the GUI thread's message pump in place before any test runs, and
// the settings file in a folder of the run's own.
#include <cstdlib>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/vcl/forms.h"
#include "tests/support/headless_qt.h"

#ifdef DC_HAVE_MESSAGE_PUMP
#include "platform/win32/qt_message_pump.h"
#endif

int main(int argc, char **argv)
{
    const auto runtimeDir = dctest::PrepareHeadlessQt();

    testing::InitGoogleMock(&argc, argv);
    QApplication qtApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // What the program keeps between runs goes to a folder of this run: no
    // test reads or writes the user's own settings.
    QTemporaryDir settingsDir(QDir::tempPath() + "/dc-test-settings-XXXXXX");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    int result;
    {
        TApplication application(nullptr);
#ifdef DC_HAVE_MESSAGE_PUMP
        InstallQtMessagePump([] { Application->HandleException(nullptr); });
#endif
        result = RUN_ALL_TESTS();
    }
    return result;
}
