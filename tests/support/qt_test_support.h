// Helpers for tests of Qt-based code; the main in qt_test_main.cpp has made
// the QApplication and the global Application before any test runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "compat/rtl/sysutils.h"
#include "tests/support/qt_wait_until.h"

namespace dctest {

// Processes the events pending now (and those they post), for a short while.
void ProcessPendingEvents();

// GBK bytes from a UTF-8 literal, and back, for comparing window texts.
AnsiString Gbk(const char *utf8);
std::string Utf8(const AnsiString &gbk);

// While it lives, the default error box and Application->MessageBox are
// recorded instead of shown (each answers IDOK).  Restores the hooks after.
class BoxRecorder {
public:
    struct Box {
        AnsiString text;
        AnsiString caption;
        int flags;
    };

    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    std::vector<AnsiString> errors; // messages of the default error box, in order
    std::vector<Box> boxes;         // message boxes, in order

private:
    std::function<int(const AnsiString &, const AnsiString &, int)> savedMessageBox_;
    std::function<void(const AnsiString &)> savedErrorBox_;
};

} // namespace dctest
