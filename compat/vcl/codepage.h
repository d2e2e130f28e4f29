// Window texts are 8-bit strings in code page 936 (GBK); Qt shows Unicode.
// These convert whole texts (captions, items, field texts) in both directions.
#pragma once

#include <QString>

#include "compat/rtl/sysutils.h"

// GBK bytes to Unicode; bytes that are not valid GBK become U+FFFD.
QString AnsiToQString(const AnsiString &text);
// Unicode to GBK bytes; characters that GBK lacks become '?'.
AnsiString QStringToAnsi(const QString &text);
// A UTF-8 literal in the source as the GBK bytes the window holds:
// AnsiFromUtf8("清 空").
AnsiString AnsiFromUtf8(const char *utf8);
// GBK bytes as UTF-8, for messages and assertions.
std::string Utf8FromAnsi(const AnsiString &text);
