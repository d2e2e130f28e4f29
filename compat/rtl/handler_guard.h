// Event handlers run guarded, as the message loop runs them: an exception that
// leaves a handler is handed to the installed handler (the GUI's default error
// box) and the program runs on.  Components of any layer fire their events
// through this; the GUI layer installs the handler.
#pragma once

#include "compat/rtl/classes.h"

// Receives the exception being handled (rethrow it to look at it) and the
// component whose event raised it.
using THandlerExceptionHook = void (*)(TObject *sender);

// Installs hook (nullptr: the default, which writes the message to standard
// error) and returns the one it replaces.
THandlerExceptionHook SetHandlerExceptionHook(THandlerExceptionHook hook);

// Hands the exception being handled to the installed hook.  Call only inside
// a catch block.
void HandleHandlerException(TObject *sender);

// Runs an event handler the way the message loop does.
template <typename Handler>
void RunGuarded(TObject *sender, Handler &&handler)
{
    try {
        handler();
    } catch (...) {
        HandleHandlerException(sender);
    }
}
