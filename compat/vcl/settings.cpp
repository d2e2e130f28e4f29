#include "compat/vcl/settings.h"

#include "compat/rtl/program_name.h"

SettingsGroup::SettingsGroup(const QString &group)
    : QSettings(QString::fromStdString(ProgramName()), QString::fromStdString(ProgramName()))
{
    beginGroup(group);
}
