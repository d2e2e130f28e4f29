#include "compat/win32/thread_identity.h"

#include <atomic>

namespace {
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;
} // namespace

DWORD AllocateThreadId()
{
    DWORD id;
    do
        id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
    while (id == 0); // after four thousand million threads, step over 0
    return id;
}

DWORD CurrentThreadId()
{
    if (currentThreadId == 0)
        currentThreadId = AllocateThreadId();
    return currentThreadId;
}

void AdoptThreadId(DWORD id) { currentThreadId = id; }
