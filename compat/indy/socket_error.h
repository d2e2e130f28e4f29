// The socket layer's error, in the pack's style: "Socket Error # <n>" and the
// system's text on a second line.
#pragma once

#include "compat/rtl/sysutils.h"

class EIdSocketError : public Exception {
public:
    EIdSocketError(int code, const AnsiString &text);
    int LastError() const { return code_; }

private:
    int code_;
};
