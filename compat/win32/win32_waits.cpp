// WaitForSingleObject, WaitForMultipleObjects, MsgWaitForMultipleObjects.
#include <chrono>
#include <memory>
#include <vector>

#include "compat/win32/message_queue.h"
#include "compat/win32/waitable_object.h"

namespace {

constexpr DWORD kMaximumWaitObjects = 64;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;

using Objects = std::vector<std::shared_ptr<WaitableObject>>;

// Resolves the handles; false (error code set) when one is not waitable.
bool Resolve(DWORD count, const HANDLE *handles, Objects *objects)
{
    objects->reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupHandleAs<WaitableObject>(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        objects->push_back(std::move(object));
    }
    return true;
}

// The wait itself, under the kernel lock: checks, and sleeps until a change
// of one of the objects (or of queue, when given) or the time limit.  The
// result is the index of the lowest signalled object (waitAll: 0 once all are
// signalled), objects.size() for new input in queue, or WAIT_TIMEOUT.
DWORD Wait(const Objects &objects, bool waitAll, MessageQueue *queue, DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(KernelLock());
    Waiter waiter;
    bool listening = false;
    auto check = [&]() -> DWORD {
        if (waitAll) {
            bool all = !objects.empty();
            for (const auto &object : objects)
                all = all && object->IsSignalledLocked();
            if (all) {
                for (const auto &object : objects)
                    object->OnSatisfiedWaitLocked();
                return WAIT_OBJECT_0;
            }
        } else {
            for (size_t i = 0; i < objects.size(); ++i)
                if (objects[i]->IsSignalledLocked()) {
                    objects[i]->OnSatisfiedWaitLocked();
                    return WAIT_OBJECT_0 + static_cast<DWORD>(i);
                }
        }
        if (queue && queue->HasNewInputLocked())
            return WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
        return WAIT_TIMEOUT;
    };
    auto stopListening = [&] {
        if (!listening)
            return;
        for (const auto &object : objects)
            object->WaitersLocked().Remove(&waiter);
        if (queue)
            queue->WaitersLocked().Remove(&waiter);
    };

    DWORD result;
    for (;;) {
        result = check();
        if (result != WAIT_TIMEOUT || milliseconds == 0)
            break;
        if (!listening) {
            for (const auto &object : objects)
                object->WaitersLocked().Add(&waiter);
            if (queue)
                queue->WaitersLocked().Add(&waiter);
            listening = true;
        }
        if (milliseconds == INFINITE) {
            waiter.wake.wait(lock);
        } else if (waiter.wake.wait_until(lock, deadline) == std::cv_status::timeout) {
            result = check(); // a change that came with the deadline still counts
            break;
        }
    }
    stopListening();
    return result;
}

} // namespace

DWORD Win32Api::WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD Win32Api::WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > kMaximumWaitObjects || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Objects objects;
    if (!Resolve(count, handles, &objects))
        return WAIT_FAILED;
    return Wait(objects, waitAll != FALSE, nullptr, milliseconds);
}

// Only posted messages exist in this layer, so the wake mask matters only
// for whether it asks for them.  Waiting for all objects and input together
// is not supported.
DWORD Win32Api::MsgWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds,
                                          DWORD wakeMask)
{
    if (count >= kMaximumWaitObjects || (count > 0 && !handles) || waitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Objects objects;
    if (!Resolve(count, handles, &objects))
        return WAIT_FAILED;
    std::shared_ptr<MessageQueue> queue;
    if (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) {
        std::lock_guard<std::mutex> lock(KernelLock());
        queue = CurrentQueueLocked();
    }
    return Wait(objects, false, queue.get(), milliseconds);
}
