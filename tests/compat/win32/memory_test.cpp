// LocalAlloc / LocalFree and the seam that lets tests replace calls.
#include <gtest/gtest.h>

#include <vector>

#include "compat/win32/win32.h"

// An allocation the heap cannot serve must come back as null under the
// sanitizers too, as it does without them.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(LocalMemory, ZeroInitGivesAZeroFilledBlockOfTheSizeAsked)
{
    for (size_t size : {size_t{1}, size_t{1025}, size_t{65536}}) {
        auto *block = static_cast<unsigned char *>(LocalAlloc(LMEM_ZEROINIT, size));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size;
        block[size - 1] = 0xFF; // the whole block is usable (ASan checks the bound)
        EXPECT_EQ(LocalFree(block), nullptr);
    }
    void *fixed = LocalAlloc(LMEM_FIXED, 0);
    EXPECT_NE(fixed, nullptr);
    EXPECT_EQ(LocalFree(fixed), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(LocalMemory, FailureGivesNullAndAnErrorCode)
{
    SetLastError(0);
    EXPECT_EQ(LocalAlloc(LMEM_ZEROINIT, SIZE_MAX / 2), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    EXPECT_EQ(LocalAlloc(0x0002 /* moveable */, 16), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

class RefusingEvents : public Win32Api {
public:
    HANDLE CreateEventA(void *, BOOL, BOOL, LPCSTR) override
    {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return nullptr;
    }
};

TEST(Seam, InstalledImplementationTakesTheCallsUntilTheRealOneIsBack)
{
    RefusingEvents fake;
    Win32Api *real = SetWin32Api(&fake);
    EXPECT_EQ(&Win32(), &fake);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(SetWin32Api(nullptr), &fake);
    EXPECT_EQ(&Win32(), real);
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(e, nullptr);
    EXPECT_TRUE(CloseHandle(e));
}

} // namespace
