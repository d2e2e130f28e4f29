// The user's settings file, one for the program: opened here and nowhere
// else, named after the program (ProgramName: <config>/<program>/<program>.conf),
// each feature keeping its values in a group of its own.
#pragma once

#include <QSettings>
#include <QString>

class SettingsGroup : public QSettings {
public:
    // The program's settings, on group ("send/serial", "line", ...).
    explicit SettingsGroup(const QString &group);
};
