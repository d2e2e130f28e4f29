// What a test program sets before it makes its QApplication: headless unless
// a display is asked for, quiet about the session bus, and a private runtime
// folder when none is set.  Test discovery runs the programs at build time,
// outside ctest's environment, so they decide this themselves.
#pragma once

#include <cstdlib>
#include <memory>

#include <QDir>
#include <QFile>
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

} // namespace dctest
