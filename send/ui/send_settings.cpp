#include "send/ui/send_settings.h"

#include "compat/vcl/settings.h"

namespace {

const char *const kLineBreaks[] = {"crlf", "lf", "cr"};      // LineBreak's order
const char *const kEndings[] = {"none", "cr", "lf", "crlf"}; // SendEnding's order

template <std::size_t N>
int IndexOf(const char *const (&names)[N], const QString &value, int fallback)
{
    for (std::size_t i = 0; i < N; ++i)
        if (value == QLatin1String(names[i]))
            return static_cast<int>(i);
    return fallback;
}

int Bounded(const QVariant &value, int low, int high, int fallback)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n >= low && n <= high ? n : fallback;
}

} // namespace

SendOptions LoadSendOptions(const char *group)
{
    SettingsGroup settings{QLatin1String(group)};
    SendOptions o;
    o.format.lineBreak = static_cast<LineBreak>(IndexOf(kLineBreaks, settings.value("lineBreak").toString(), 0));
    o.format.ending = static_cast<SendEnding>(IndexOf(kEndings, settings.value("ending").toString(), 0));
    o.format.hex = settings.value("hex", false).toBool();
    o.pacing.byteDelayMs = Bounded(settings.value("byteDelayMs"), 0, kMaxPacingDelayMs, 0);
    o.pacing.lineDelayMs = Bounded(settings.value("lineDelayMs"), 0, kMaxPacingDelayMs, 0);
    o.repeatIntervalMs =
        Bounded(settings.value("repeatIntervalMs"), kMinRepeatIntervalMs, kMaxRepeatIntervalMs, o.repeatIntervalMs);
    return o;
}

void SaveSendOptions(const char *group, const SendOptions &o)
{
    SettingsGroup settings{QLatin1String(group)};
    settings.setValue("lineBreak", QLatin1String(kLineBreaks[static_cast<int>(o.format.lineBreak)]));
    settings.setValue("ending", QLatin1String(kEndings[static_cast<int>(o.format.ending)]));
    settings.setValue("hex", o.format.hex);
    settings.setValue("byteDelayMs", o.pacing.byteDelayMs);
    settings.setValue("lineDelayMs", o.pacing.lineDelayMs);
    settings.setValue("repeatIntervalMs", o.repeatIntervalMs);
}

QString LoadSendFileFolder(const char *group)
{
    SettingsGroup settings{QLatin1String(group)};
    return settings.value("fileFolder").toString();
}

void SaveSendFileFolder(const char *group, const QString &folder)
{
    SettingsGroup settings{QLatin1String(group)};
    settings.setValue("fileFolder", folder);
}
