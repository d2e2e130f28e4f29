// The main of Qt-based test programs: headless unless a display is asked for,
// quiet about the session bus, with the QApplication, the global Application
// object and the GUI thread's message pump in place before any test runs.
#include <cstdlib>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/vcl/forms.h"

#ifdef DC_HAVE_MESSAGE_PUMP
#include "platform/win32/qt_message_pump.h"
#endif

int main(int argc, char **argv)
{
    // The test discovery runs this binary at build time, outside ctest's
    // environment: decide here.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/dc-test-runtime-XXXXXX");
        QFile::setPermissions(runtimeDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit().constData(), 1);
    }

    testing::InitGoogleMock(&argc, argv);
    QApplication qtApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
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
