// What a test program sets before it makes its QApplication: headless unless
// a display is asked for, quiet about the session bus, a private runtime
// folder when none is set, and settings of its own.  Test discovery runs the programs at build time,
// outside ctest's environment, so they decide this themselves.
#pragma once

#include <cstdlib>
#include <memory>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace dctest {

// Keep the folder it returns until the program ends.
inline std::unique_ptr<QTemporaryDir> PrepareHeadlessQt()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/dc-test-runtime-XXXXXX");
        QFile::setPermissions(runtimeDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit().constData(), 1);
    }
    return runtimeDir;
}

// The program's settings (QSettings) go to a folder of the test program's
// own, so that no test reads the user's settings or leaves any behind, and
// parallel tests do not share them.  Keep the folder until the program ends.
inline std::unique_ptr<QTemporaryDir> IsolateSettings()
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/dc-test-settings-XXXXXX");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder->path());
    return folder;
}

} // namespace dctest
