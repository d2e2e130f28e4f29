#include "tests/support/qt_test_support.h"

#include <QApplication>

#include "compat/vcl/codepage.h"
#include "compat/vcl/forms.h"

namespace dctest {

void ProcessPendingEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

AnsiString Gbk(const char *utf8) { return AnsiFromUtf8(utf8); }
std::string Utf8(const AnsiString &gbk) { return Utf8FromAnsi(gbk); }

BoxRecorder::BoxRecorder() : savedMessageBox_(Application->MessageBoxHook), savedErrorBox_(Application->ErrorBoxHook)
{
    Application->MessageBoxHook = [this](const AnsiString &text, const AnsiString &caption, int flags) {
        boxes.push_back({text, caption, flags});
        return IDOK;
    };
    Application->ErrorBoxHook = [this](const AnsiString &message) { errors.push_back(message); };
}

BoxRecorder::~BoxRecorder()
{
    Application->MessageBoxHook = savedMessageBox_;
    Application->ErrorBoxHook = savedErrorBox_;
}

} // namespace dctest
