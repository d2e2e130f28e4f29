// Per-thread message queues and the hidden windows whose messages go into them.
//
// A queue belongs to one thread: a thread made by CreateThread has it from
// its creation, any other thread gets it on its first PeekMessageA,
// MsgWaitForMultipleObjects or AllocateHWnd.  It is destroyed when the thread
// ends; posts to it fail from then on.  Queues, windows and their messages
// live under the kernel lock, so a wait can check the queue and the objects
// it waits for in one step.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "compat/win32/waitable_object.h"

class MessageQueue {
public:
    explicit MessageQueue(DWORD ownerThreadId);
    ~MessageQueue();
    MessageQueue(const MessageQueue &) = delete;
    MessageQueue &operator=(const MessageQueue &) = delete;

    DWORD OwnerThreadId() const { return ownerThreadId_; }

    // The rest is called with the kernel lock held.

    bool AliveLocked() const { return alive_; }
    // Appends msg; returns false when the queue is already destroyed, or msg
    // is a thread message and those are closed.  Sets
    // *signalWakeFd when the caller must signal the wake descriptor (after
    // releasing the lock).
    bool PostLocked(const MSG &msg, bool *signalWakeFd);
    // The oldest message that passes the filters, removed when remove is set.
    bool TakeLocked(MSG *msg, HWND window, UINT filterMin, UINT filterMax, bool remove);
    void DropWindowMessagesLocked(HWND window);
    void CloseThreadMessagesLocked() { threadMessagesClosed_ = true; }
    // Posted since the owner last looked at its queue (PeekMessageA).
    bool HasNewInputLocked() const { return newInput_; }
    void MarkSeenLocked() { newInput_ = false; }
    WaiterList &WaitersLocked() { return waiters_; }
    std::vector<HWND> &WindowsLocked() { return windows_; }
    // Marks the queue destroyed and drops its messages.
    void DestroyLocked();

    // The wake descriptor: an eventfd that becomes readable when a message is
    // posted after the last AcknowledgeWakeLocked.  Made on first request.
    int WakeFdLocked();
    void AcknowledgeWakeLocked();
    void SignalWakeFd(); // without the lock; see PostLocked

private:
    const DWORD ownerThreadId_;
    bool alive_ = true;
    bool threadMessagesClosed_ = false;
    bool newInput_ = false;
    std::deque<MSG> messages_;
    WaiterList waiters_;
    std::vector<HWND> windows_; // the hidden windows this thread owns
    int wakeFd_ = -1;
    bool wakePending_ = false;
};

// The queue of thread id, or null when that thread has none (never made one,
// or has ended).  Kernel lock held.
std::shared_ptr<MessageQueue> FindQueueLocked(DWORD threadId);

// The calling thread's queue, made when it has none.  Kernel lock held.
std::shared_ptr<MessageQueue> CurrentQueueLocked();

// Makes the queue of a thread that CreateThread is about to start.
std::shared_ptr<MessageQueue> CreateQueueForThread(DWORD threadId);

// Makes queue the calling thread's queue (in the new thread, at its start).
void AdoptQueue(std::shared_ptr<MessageQueue> queue);

// Destroys queue, with the windows it owns; later posts to its thread or to
// those windows fail.
void DestroyQueue(const std::shared_ptr<MessageQueue> &queue);
// The same for the calling thread's queue, which it gives up.
void DestroyCurrentQueue();

// For the GUI event loop bridge: the calling thread's wake descriptor (queue
// made when needed), and the acknowledgement to call before draining.
int CurrentQueueWakeFd();
void AcknowledgeCurrentQueueWake();
