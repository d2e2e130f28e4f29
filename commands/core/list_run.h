// Running a command list: every enabled row in order, each followed by its
// delay, once, N times or until stopped, through a sender the window binds
// to the panel's send queue (console/send_queue.h).  Rows are handed over
// whole and in order, a bounded number ahead of the one going out, so that
// rows without delays go at the line's own rate without a round trip each
// while memory stays bounded; a row's delay counts from its last byte
// leaving the line.  A run checks every enabled row before it starts and
// refuses, naming the row, when one is bad: a sequence with a row left out
// would test something else.  The rows are taken as they are at the start;
// edits made meanwhile apply to the next run.  One thread (the window's);
// the sender's reports and the timer call back into it there, also from
// inside Send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/core/command_row.h"

namespace commands {

// Numbers rows handed over, increasing over every run of a ListRun.
using RowTicket = uint64_t;

// The panel's line as a run sees it.  It reports back through the run:
// RowLeft once a row's last byte has left the line (rows leave in the order
// handed over, so one report may stand for several), LineClosed when the
// port closed or the connection ended, SendFailed when the line refused
// bytes.
class RowSender {
public:
    virtual ~RowSender() = default;
    // A row's bytes (never empty), to go after every row handed over before.
    virtual void Send(RowTicket ticket, const std::string &bytes) = 0;
    // The run stops: drop the rows handed over that have not begun to go
    // out.  Returns the newest ticket that still goes (its RowLeft is still
    // awaited), or 0 when none does.
    virtual RowTicket Withdraw() = 0;
};

// The run's one timer: ListRun::TimerFired once, ms after Start.
class RunTimer {
public:
    virtual ~RunTimer() = default;
    virtual void Start(int ms) = 0; // restarts a running timer
    virtual void Stop() = 0;
};

enum class RunEnd : unsigned char {
    Finished,   // every round went out, the last delay included
    Stopped,    // by Stop, once the row going out had left
    LineClosed, // the port closed or the connection ended
    SendFailed, // the line refused a row
};

// Why a run did not start; the row is the list's index.
struct RunRefusal {
    std::string message; // UTF-8, Chinese, naming the row by number (from 1) and name
    std::optional<std::size_t> row;
    std::optional<RowFault> fault;
};

struct RunLimits {
    // Rows, and bytes, handed over and not yet left: at least one row goes
    // ahead of the one on the line, however long.
    std::size_t aheadRows = 32;
    std::size_t aheadBytes = 64 * 1024;
    // Rows handed over in one go before the window's loop gets a turn (a
    // line that takes rows at once would otherwise hold it).
    std::size_t rowsPerTurn = 1024;
};

class ListRun {
public:
    ListRun(RowSender &sender, RunTimer &timer, RunLimits limits = {});
    // A run still going is dropped: nothing more is sent or reported.
    ~ListRun();
    ListRun(const ListRun &) = delete;
    ListRun &operator=(const ListRun &) = delete;

    // The row now going out, or waiting out its delay: the round (from 1)
    // and the row's index in the list.  Told when it changes.
    std::function<void(int64_t round, std::size_t row)> onRow;
    std::function<void(RunEnd end)> onEnd;

    // rounds: how many times (from 1), 0 until stopped.  Nothing when it
    // started, else why not (nothing was sent).
    std::optional<RunRefusal> Start(const std::vector<CommandRow> &rows, int rounds);
    // Ends the run after the row going out (none when it waits out a delay).
    void Stop();
    bool Running() const { return running_; }
    int Rounds() const { return rounds_; }

    // The sender's reports.
    void RowLeft(RowTicket ticket);
    void LineClosed() { End(RunEnd::LineClosed); }
    void SendFailed() { End(RunEnd::SendFailed); }
    // The timer has run out.
    void TimerFired();

private:
    struct Step {
        std::size_t row;
        std::string bytes;
        int delayMs;
    };
    struct Handed {
        RowTicket ticket; // 0: no bytes, it leaves once the rows before it have
        int64_t round;
        std::size_t step;
    };

    void Pump();
    void Advance();
    void RetireLeft();
    void HandOverNext();
    void ReportPosition();
    void End(RunEnd end);

    RowSender &sender_;
    RunTimer &timer_;
    const RunLimits limits_;

    std::vector<Step> steps_;
    int rounds_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool delaying_ = false;
    bool yielding_ = false;
    int64_t nextRound_ = 1;
    std::size_t nextStep_ = 0;
    std::deque<Handed> handed_;
    std::size_t handedBytes_ = 0;
    std::optional<std::pair<int64_t, std::size_t>> delayOf_; // round and step of the delay running
    std::optional<std::pair<int64_t, std::size_t>> reported_;
    RowTicket nextTicket_ = 0;
    RowTicket leftUpTo_ = 0;
    bool pumping_ = false;
    bool pumpAgain_ = false;
    std::size_t handedThisTurn_ = 0;
    std::optional<RunEnd> endToTell_;
    bool withdrawAtEnd_ = false;
};

} // namespace commands
