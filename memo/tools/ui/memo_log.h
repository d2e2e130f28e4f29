// A receive memo's log file.  It observes the memo's document: every chunk
// the memo receives comes to it with its arrival time before the store has
// it, and before a view shows bytes the log writes what has gathered, so
// that a killed program leaves a log holding at least what the memo showed.
// What nobody shows (a memo out of view) is written kFlushDelayMs after it
// came.
//
// A log is started by the operator (Log to file…) or by a panel's session
// when the program logs every panel into a folder; a session's start closes
// the session log before it and opens a new file, its end closes it, and an
// operator's log is left alone by both.
//
// A failure (disk full, the file removed, permission) stops the log at once;
// the operator gets one box naming the file and the system's reason, shown
// after the chunk in hand went on to the memo, so receiving and display go on
// and nothing of the memo is lost.  Failures found by the log's own syncing
// thread are looked for once a second.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "memo/document/memo_document.h"
#include "memo/tools/core/receive_log.h"

class TMemo;

// "<stem>-YYYYMMDD-HHMMSS.log", the stem made safe as a file name and the
// time in local time.
std::string LogFileName(const std::string &stem, std::time_t when);

class MemoLog : public QObject, private MemoDocumentObserver {
public:
    // How often failures of the syncing thread are looked for.
    static constexpr int kWatchIntervalMs = 1000;
    // How long received bytes wait to be written when nothing is shown.
    static constexpr int kFlushDelayMs = 20;

    // Observes the memo's document; lives as long as the memo's widget.
    explicit MemoLog(TMemo *memo);
    ~MemoLog() override;

    // The operator's log: opens (or appends to) path.  A file that cannot be
    // opened gives the box; false then.
    bool Start(const std::string &path, bool withTimes);
    // A session's log: a new file in folder named after stem and the time
    // (never an existing file).  Closes the session log before it; an
    // operator's log running is kept and no session log is started.
    bool StartSession(const std::string &folder, const std::string &stem);
    // Closes the session log, if one runs.
    void EndSession();
    // Closes whatever log runs.
    void Stop();

    bool Logging() const { return log_ != nullptr; }
    bool SessionLogging() const { return log_ && session_; }
    std::string Path() const;

    // told is called after the log started, stopped or failed, for as long
    // as watcher lives (the tools of each view of the memo's history).
    void WatchState(QObject *watcher, std::function<void()> told);

private:
    bool Open(const std::string &path, bool withTimes, bool session);
    // The document's chunks, written first; what a view shows is in the file.
    void Receiving(const char *bytes, std::size_t count, history::Millis time) override;
    void Showing() override;
    void Flush();
    void TakeFailure();
    void Fail(const history::ReceiveLog::Failure &failure);
    void Changed();

    std::shared_ptr<MemoDocument> document_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> watchers_;
    std::unique_ptr<history::ReceiveLog> log_;
    bool session_ = false;
    QTimer watch_;
    QTimer flush_;
};
