#include "compat/win32/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "compat/win32/hidden_window.h"
#include "compat/win32/thread_identity.h"

namespace {

std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> &QueuesLocked()
{
    static auto *queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;
    return *queues;
}

// Destroys the calling thread's queue when a thread that was not made by
// CreateThread ends (those destroy theirs explicitly before they signal).
struct CurrentQueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~CurrentQueueHolder() { DestroyCurrentQueue(); }
};
thread_local CurrentQueueHolder current;

bool Matches(const MSG &msg, HWND window, UINT filterMin, UINT filterMax)
{
    static HWND const threadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    if (window == threadMessagesOnly) {
        if (msg.hwnd != nullptr)
            return false;
    } else if (window != nullptr && msg.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

} // namespace

MessageQueue::MessageQueue(DWORD ownerThreadId) : ownerThreadId_(ownerThreadId) {}

MessageQueue::~MessageQueue()
{
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool MessageQueue::PostLocked(const MSG &msg, bool *signalWakeFd)
{
    *signalWakeFd = false;
    if (!alive_ || (msg.hwnd == nullptr && threadMessagesClosed_))
        return false;
    messages_.push_back(msg);
    newInput_ = true;
    waiters_.NotifyAll();
    if (wakeFd_ >= 0 && !wakePending_) {
        wakePending_ = true;
        *signalWakeFd = true;
    }
    return true;
}

bool MessageQueue::TakeLocked(MSG *msg, HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    auto it = std::find_if(messages_.begin(), messages_.end(),
                           [&](const MSG &m) { return Matches(m, window, filterMin, filterMax); });
    if (it == messages_.end())
        return false;
    *msg = *it;
    if (remove)
        messages_.erase(it);
    return true;
}

void MessageQueue::DropWindowMessagesLocked(HWND window)
{
    messages_.erase(
        std::remove_if(messages_.begin(), messages_.end(), [window](const MSG &m) { return m.hwnd == window; }),
        messages_.end());
}

void MessageQueue::DestroyLocked()
{
    alive_ = false;
    messages_.clear();
    messages_.shrink_to_fit();
}

int MessageQueue::WakeFdLocked()
{
    if (wakeFd_ < 0) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Messages already waiting count as news for the first reader.
        if (wakeFd_ >= 0 && !messages_.empty()) {
            wakePending_ = true;
            SignalWakeFd();
        }
    }
    return wakeFd_;
}

void MessageQueue::AcknowledgeWakeLocked()
{
    if (wakeFd_ < 0)
        return;
    uint64_t count;
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    wakePending_ = false;
}

void MessageQueue::SignalWakeFd()
{
    // The descriptor lives as long as the queue, which the poster holds.
    uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::shared_ptr<MessageQueue> FindQueueLocked(DWORD threadId)
{
    auto &queues = QueuesLocked();
    auto it = queues.find(threadId);
    return it == queues.end() ? nullptr : it->second;
}

std::shared_ptr<MessageQueue> CurrentQueueLocked()
{
    if (!current.queue) {
        DWORD id = CurrentThreadId();
        current.queue = std::make_shared<MessageQueue>(id);
        QueuesLocked()[id] = current.queue;
    }
    return current.queue;
}

std::shared_ptr<MessageQueue> CreateQueueForThread(DWORD threadId)
{
    auto queue = std::make_shared<MessageQueue>(threadId);
    std::lock_guard<std::mutex> lock(KernelLock());
    QueuesLocked()[threadId] = queue;
    return queue;
}

void AdoptQueue(std::shared_ptr<MessageQueue> queue) { current.queue = std::move(queue); }

void DestroyCurrentQueue()
{
    std::shared_ptr<MessageQueue> queue = std::move(current.queue);
    if (queue)
        DestroyQueue(queue);
}

void DestroyQueue(const std::shared_ptr<MessageQueue> &queue)
{
    std::vector<std::shared_ptr<HiddenWindow>> windows; // released after the lock
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        QueuesLocked().erase(queue->OwnerThreadId());
        for (HWND window : queue->WindowsLocked())
            windows.push_back(UnregisterWindowLocked(window));
        queue->WindowsLocked().clear();
        queue->DestroyLocked();
    }
}

int CurrentQueueWakeFd()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    return CurrentQueueLocked()->WakeFdLocked();
}

void AcknowledgeCurrentQueueWake()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    CurrentQueueLocked()->AcknowledgeWakeLocked();
}
