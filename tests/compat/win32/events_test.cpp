// Events, handles and the waits on them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "compat/win32/event_object.h"
#include "compat/win32/handle_table.h"
#include "compat/win32/win32.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Long enough that only a broken wait reaches it.
constexpr DWORD kHangGuardMs = 20000;

// Returns once some thread sleeps in a wait on object (bounded).
bool UntilSomeoneWaitsOn(WaitableObject &object)
{
    return dctest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(KernelLock());
        return !object.WaitersLocked().Empty();
    });
}

// Events made by a test and closed when it ends.
class Events : public ::testing::Test {
protected:
    ~Events() override
    {
        for (HANDLE h : made_)
            CloseHandle(h);
    }
    HANDLE Make(bool manualReset, bool initialState)
    {
        HANDLE h = CreateEventA(nullptr, manualReset, initialState, nullptr);
        EXPECT_NE(h, nullptr);
        made_.push_back(h);
        return h;
    }

private:
    std::vector<HANDLE> made_;
};

TEST_F(Events, ManualResetStaysSetForEveryWaitUntilReset)
{
    HANDLE e = Make(true, false);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST_F(Events, AutoResetLetsOneWaitThrough)
{
    HANDLE e = Make(false, true);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    ASSERT_TRUE(SetEvent(e)); // setting a set event does not count twice
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST_F(Events, AutoResetReleasesExactlyOneOfTwoSleepingWaiters)
{
    HANDLE e = Make(false, false);
    auto wait = [e] { return WaitForSingleObject(e, kHangGuardMs) == WAIT_OBJECT_0; };
    auto first = std::async(std::launch::async, wait);
    auto second = std::async(std::launch::async, wait);
    ASSERT_TRUE(SetEvent(e));
    // One of them returns; the other is still asleep until the second set.
    std::future<bool> *done = nullptr;
    ASSERT_TRUE(dctest::WaitUntil([&] {
        if (first.wait_for(0ms) == std::future_status::ready)
            done = &first;
        else if (second.wait_for(0ms) == std::future_status::ready)
            done = &second;
        return done != nullptr;
    }));
    EXPECT_TRUE(done->get());
    std::future<bool> &other = done == &first ? second : first;
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the event was not reset by the wait";
    ASSERT_TRUE(SetEvent(e));
    EXPECT_TRUE(other.get());
}

TEST_F(Events, WaitForAnyReturnsLowestSetIndexAndTakesOnlyThatObject)
{
    HANDLE unset = Make(true, false);
    HANDLE autoSet1 = Make(false, true);
    HANDLE autoSet2 = Make(false, true);
    HANDLE list[] = {unset, autoSet1, autoSet2};
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(autoSet2));
    ASSERT_TRUE(SetEvent(unset));
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoSet2, 0), WAIT_OBJECT_0) << "a lower index took it";
}

TEST_F(Events, WaitForAllTakesEveryObjectOnlyWhenAllAreSet)
{
    HANDLE a = Make(false, true);
    HANDLE b = Make(false, false);
    HANDLE list[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a partial wait-all took an object";
    ASSERT_TRUE(SetEvent(a));
    ASSERT_TRUE(SetEvent(b));
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(Events, TimedWaitOnUnsetEventTimesOut)
{
    HANDLE e = Make(true, false);
    HANDLE list[] = {e, Make(false, false)};
    EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 30), WAIT_TIMEOUT);
}

TEST_F(Events, SetFromAnotherThreadWakesInfiniteWait)
{
    HANDLE stop = Make(true, false);
    HANDLE data = Make(false, false);
    HANDLE list[] = {stop, data};
    auto waiting = std::async(std::launch::async, [&] { return WaitForMultipleObjects(2, list, FALSE, INFINITE); });
    ASSERT_TRUE(UntilSomeoneWaitsOn(*LookupHandleAs<EventObject>(data)));
    ASSERT_TRUE(SetEvent(data));
    if (waiting.wait_for(std::chrono::milliseconds(kHangGuardMs)) != std::future_status::ready) {
        SetEvent(stop); // free the thread before failing
        FAIL() << "the wait did not wake";
    }
    EXPECT_EQ(waiting.get(), WAIT_OBJECT_0 + 1);
}

struct BadWait {
    const char *what;
    DWORD count;
    bool nullList;
    bool waitAll;
    DWORD error;
};

class InvalidWaits : public Events, public ::testing::WithParamInterface<BadWait> {};

TEST_P(InvalidWaits, FailWithoutTakingAnything)
{
    const BadWait &bad = GetParam();
    HANDLE set = Make(false, true);
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    HANDLE list[] = {set, closed, nullptr, INVALID_HANDLE_VALUE};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(bad.count, bad.nullList ? nullptr : list, bad.waitAll, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), bad.error);
    EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0) << "a failed wait took the set event";
}

INSTANTIATE_TEST_SUITE_P(Win32, InvalidWaits,
                         ::testing::Values(BadWait{"ClosedHandle", 2, false, false, ERROR_INVALID_HANDLE},
                                           BadWait{"NullHandle", 3, false, false, ERROR_INVALID_HANDLE},
                                           BadWait{"InvalidHandleValue", 4, false, false, ERROR_INVALID_HANDLE},
                                           BadWait{"ClosedHandleWaitAll", 2, false, true, ERROR_INVALID_HANDLE},
                                           BadWait{"NoHandles", 0, false, false, ERROR_INVALID_PARAMETER},
                                           BadWait{"NullList", 2, true, false, ERROR_INVALID_PARAMETER},
                                           BadWait{"TooMany", 65, false, false, ERROR_INVALID_PARAMETER}),
                         [](const auto &info) { return info.param.what; });

TEST(Handles, StaleOrUnknownHandlesAreRejectedEverywhere)
{
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(e));
    HANDLE later = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(later, e) << "a closed handle value was handed out again";
    for (HANDLE h : {e, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        SetLastError(0);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(ResetEvent(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(WaitForSingleObject(later, 0), WAIT_TIMEOUT) << "a stale handle reached a newer object";
    EXPECT_TRUE(CloseHandle(later));
}

TEST(Handles, ValuesAreNeverNullOrInvalidAndNeverRepeat)
{
    std::vector<HANDLE> seen;
    for (int i = 0; i < 100; ++i) {
        HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        for (HANDLE old : seen)
            ASSERT_NE(h, old);
        seen.push_back(h);
        ASSERT_TRUE(CloseHandle(h));
    }
}

TEST(Handles, EventKeepsWorkingForAWaitInProgressWhenItsHandleCloses)
{
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto object = LookupHandleAs<EventObject>(e);
    ASSERT_TRUE(object);
    auto waiting = std::async(std::launch::async, [e] { return WaitForSingleObject(e, kHangGuardMs); });
    ASSERT_TRUE(UntilSomeoneWaitsOn(*object));
    ASSERT_TRUE(CloseHandle(e));
    object->Set(); // the layer's own path, as an I/O completion takes it
    EXPECT_EQ(waiting.get(), WAIT_OBJECT_0);
}

TEST(Handles, NamedEventsAreRefused)
{
    SetLastError(0);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\ready"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
