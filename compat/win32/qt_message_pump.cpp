#include "compat/win32/qt_message_pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "compat/win32/message_queue.h"
#include "compat/win32/win32.h"

namespace {

// Longest stretch of dispatching before the event loop gets its turn, so a
// flood of posts never freezes painting and input: short, as the memos'
// frame work (layout, painting) comes on top of it within a frame.
constexpr qint64 kDispatchBudgetMs = 2;

class QtMessagePump : public QObject {
public:
    QtMessagePump(std::function<void()> onHandlerException, QObject *parent)
        : QObject(parent), onHandlerException_(std::move(onHandlerException)),
          notifier_(CurrentQueueWakeFd(), QSocketNotifier::Read, this)
    {
        continuation_.setSingleShot(true);
        continuation_.setInterval(0);
        connect(&continuation_, &QTimer::timeout, this, [this] { Drain(); });
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            AcknowledgeCurrentQueueWake();
            // With the continuation armed, the queue is served at its turn:
            // a second stretch in the same turn of the loop would hold
            // timers and painting twice as long.
            if (!continuation_.isActive())
                Drain();
        });
        continuation_.start(); // messages posted before the pump existed
    }

private:
    // Takes messages in posting order until the queue is empty or the budget
    // is spent; the rest waits for the next turn of the event loop.  The
    // continuation stays armed while messages are dispatched, so a nested
    // (modal) loop that a window method opens goes on serving the queue.
    void Drain()
    {
        continuation_.start();
        QElapsedTimer elapsed;
        elapsed.start();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            try {
                DispatchMessageA(&msg);
            } catch (...) {
                if (onHandlerException_)
                    onHandlerException_();
            }
            if (elapsed.elapsed() >= kDispatchBudgetMs) {
                continuation_.start();
                return;
            }
        }
        continuation_.stop();
    }

    std::function<void()> onHandlerException_;
    QSocketNotifier notifier_;
    QTimer continuation_;
};

} // namespace

void InstallQtMessagePump(std::function<void()> onHandlerException)
{
    new QtMessagePump(std::move(onHandlerException), QCoreApplication::instance());
}
