// LocalAlloc and LocalFree: fixed blocks from the C heap.
#include <cstdlib>

#include "compat/win32/win32.h"

namespace {
constexpr UINT LMEM_MOVEABLE = 0x0002;
}

// Only fixed memory exists here, so the handle is the block's address.
HLOCAL Win32Api::LocalAlloc(UINT flags, size_t bytes)
{
    if (flags & LMEM_MOVEABLE || flags & ~(LMEM_ZEROINIT | LMEM_FIXED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t size = bytes == 0 ? 1 : bytes; // a zero-byte block is still a block
    void *block = (flags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
    if (!block)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HLOCAL Win32Api::LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
