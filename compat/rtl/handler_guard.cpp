#include "compat/rtl/handler_guard.h"

#include <atomic>
#include <cstdio>
#include <exception>

namespace {

// Without a GUI (a test without an application object): report and run on.
void ReportToStandardError(TObject *)
{
    try {
        throw;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "unhandled exception in an event handler: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unhandled exception in an event handler\n");
    }
}

std::atomic<THandlerExceptionHook> installedHook{nullptr};

} // namespace

THandlerExceptionHook SetHandlerExceptionHook(THandlerExceptionHook hook) { return installedHook.exchange(hook); }

void HandleHandlerException(TObject *sender)
{
    const THandlerExceptionHook hook = installedHook.load();
    (hook ? hook : ReportToStandardError)(sender);
}
