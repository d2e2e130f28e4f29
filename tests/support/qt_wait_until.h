// WaitUntil for code that works on the GUI thread: the event loop turns
// between checks.  Needs only QtCore and a QCoreApplication.
#pragma once

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "tests/support/wait_until.h"

namespace dctest {

// Processes events until done() holds or timeout has passed; returns done().
template <typename Done>
bool ProcessEventsUntil(Done &&done, std::chrono::milliseconds timeout = kWaitTimeout)
{
    return WaitUntil(done, timeout, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1); // events that come from other threads or the kernel
    });
}

// With the bound in milliseconds, as older callers give it.
template <typename Done>
bool ProcessEventsUntil(Done &&done, int timeoutMs)
{
    return ProcessEventsUntil(done, std::chrono::milliseconds(timeoutMs));
}

} // namespace dctest
