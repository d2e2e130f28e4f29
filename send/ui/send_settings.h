// A panel's send options kept between runs in the program's settings file
// (compat/vcl/settings.h), under the panel's group: "send/serial",
// "send/network".
#pragma once

#include <QString>

#include "send/core/send_options.h"

// The stored options; any value missing or outside its range is the default.
SendOptions LoadSendOptions(const char *group);
void SaveSendOptions(const char *group, const SendOptions &options);

// The folder the file dialog last sent a file from ("" when none).
QString LoadSendFileFolder(const char *group);
void SaveSendFileFolder(const char *group, const QString &folder);
