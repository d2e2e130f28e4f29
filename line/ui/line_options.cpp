#include "line/ui/line_options.h"

#include <QString>

#include "compat/vcl/settings.h"

namespace {

bool LoadSwitch(const char *key)
{
    return SettingsGroup(QStringLiteral("reopen")).value(QLatin1String(key), false).toBool();
}

void SaveSwitch(const char *key, bool on) { SettingsGroup(QStringLiteral("reopen")).setValue(QLatin1String(key), on); }

} // namespace

LineSettings LoadLineSettings(const LineSettings &base)
{
    SettingsGroup settings(QStringLiteral("line"));
    SettingsEntries entries;
    for (const QString &key : settings.childKeys())
        entries[key.toStdString()] = settings.value(key).toString().toStdString();
    return LineSettingsFromEntries(entries, base);
}

void SaveLineSettings(const LineSettings &line)
{
    SettingsGroup settings(QStringLiteral("line"));
    for (const auto &[key, word] : LineSettingsEntries(line))
        settings.setValue(QString::fromStdString(key), QString::fromStdString(word));
}

bool LoadReopenSerial() { return LoadSwitch("serial"); }
void SaveReopenSerial(bool on) { SaveSwitch("serial", on); }
bool LoadReconnectNetwork() { return LoadSwitch("network"); }
void SaveReconnectNetwork(bool on) { SaveSwitch("network", on); }
