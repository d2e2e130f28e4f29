#include "line/ui/line_options.h"

#include <QSettings>
#include <QString>

namespace {

bool LoadSwitch(const char *key)
{
    QSettings settings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole"));
    return settings.value(QStringLiteral("reopen/") + key, false).toBool();
}

void SaveSwitch(const char *key, bool on)
{
    QSettings settings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole"));
    settings.setValue(QStringLiteral("reopen/") + key, on);
}

} // namespace

LineSettings LoadLineSettings(const LineSettings &base)
{
    QSettings settings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole"));
    settings.beginGroup(QStringLiteral("line"));
    SettingsEntries entries;
    for (const QString &key : settings.childKeys())
        entries[key.toStdString()] = settings.value(key).toString().toStdString();
    return LineSettingsFromEntries(entries, base);
}

void SaveLineSettings(const LineSettings &line)
{
    QSettings settings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole"));
    settings.beginGroup(QStringLiteral("line"));
    for (const auto &[key, word] : LineSettingsEntries(line))
        settings.setValue(QString::fromStdString(key), QString::fromStdString(word));
}

bool LoadReopenSerial() { return LoadSwitch("serial"); }
void SaveReopenSerial(bool on) { SaveSwitch("serial", on); }
bool LoadReconnectNetwork() { return LoadSwitch("network"); }
void SaveReconnectNetwork(bool on) { SaveSwitch("network", on); }
