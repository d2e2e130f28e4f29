// Serves the GUI thread's Win32 message queue from the Qt event loop, so that
// messages posted to windows made with AllocateHWnd on the GUI thread reach
// their window methods there, in posting order.
#pragma once

#include <functional>

// Call once on the GUI thread after the QApplication exists.  A window
// method that throws is reported through onHandlerException, called inside
// the catch block (std::current_exception() is the exception); dispatching
// goes on with the next message.
void InstallQtMessagePump(std::function<void()> onHandlerException);
