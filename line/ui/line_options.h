// The serial line settings and the reopen / reconnect switches, kept between
// runs in the program's settings file (compat/vcl/settings.h), in groups
// "line" and "reopen".  Nothing is written until the operator changes an option, so
// a run that uses none leaves no file behind.
#pragma once

#include "line/core/line_settings.h"

// The saved line settings; fields never saved keep base's values.
LineSettings LoadLineSettings(const LineSettings &base);
void SaveLineSettings(const LineSettings &settings);

// "Reopen when the device returns" (serial) and "Reconnect" (TCP client);
// both off unless the operator turned them on.
bool LoadReopenSerial();
void SaveReopenSerial(bool on);
bool LoadReconnectNetwork();
void SaveReconnectNetwork(bool on);
