// Thread ids as GetCurrentThreadId reports them: our own numbers, never 0,
// never handed out twice, for every thread of the process (threads made by
// CreateThread, std::threads, the main thread).
#pragma once

#include "compat/win32/win32.h"

// A fresh id for a thread about to be made.
DWORD AllocateThreadId();

// The calling thread's id; a thread not made by CreateThread gets one on its
// first call.
DWORD CurrentThreadId();

// Adopts id as the calling thread's id; called first thing by a thread made
// by CreateThread, whose id was allocated before it ran.
void AdoptThreadId(DWORD id);
