// The installed Win32 implementation: the real one unless a test put another.
#include <atomic>

#include "compat/win32/win32.h"

namespace {

Win32Api &RealApi()
{
    static Win32Api *real = new Win32Api; // outlives every static destructor
    return *real;
}

std::atomic<Win32Api *> installed{nullptr};

} // namespace

Win32Api &Win32()
{
    Win32Api *api = installed.load(std::memory_order_acquire);
    return api ? *api : RealApi();
}

Win32Api *SetWin32Api(Win32Api *api)
{
    Win32Api *previous = installed.exchange(api, std::memory_order_acq_rel);
    return previous ? previous : &RealApi();
}
