#include "commands/core/list_run.h"

#include "codec/code_page_936.h"

namespace commands {

namespace {

std::string RowLabel(const std::vector<CommandRow> &rows, std::size_t index)
{
    std::string label = "第 " + std::to_string(index + 1) + " 行";
    if (!rows[index].name.empty())
        label += "（“" + codec::Cp936ToUtf8(rows[index].name) + "”）";
    return label;
}

} // namespace

ListRun::ListRun(RowSender &sender, RunTimer &timer, RunLimits limits) : sender_(sender), timer_(timer), limits_(limits)
{
}

ListRun::~ListRun()
{
    if (running_)
        timer_.Stop();
}

std::optional<RunRefusal> ListRun::Start(const std::vector<CommandRow> &rows, int rounds)
{
    if (running_)
        return RunRefusal{"命令列表正在运行", std::nullopt, std::nullopt};
    if (rounds < 0)
        return RunRefusal{"运行次数应是正数（0 表示一直运行到停止）", std::nullopt, std::nullopt};
    std::vector<Step> steps;
    bool sendsOrWaits = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].enabled)
            continue;
        PreparedRow prepared = PrepareRow(rows[i]);
        if (!prepared.ok())
            return RunRefusal{RowLabel(rows, i) + "：" + prepared.fault->message + "。列表没有运行。", i,
                              prepared.fault};
        sendsOrWaits = sendsOrWaits || !prepared.bytes.empty() || rows[i].delayMs > 0;
        steps.push_back(Step{i, std::move(prepared.bytes), rows[i].delayMs});
    }
    if (steps.empty())
        return RunRefusal{"没有勾选的命令，列表没有运行。", std::nullopt, std::nullopt};
    if (rounds == 0 && !sendsOrWaits)
        return RunRefusal{"勾选的命令既没有要发送的字节也没有延时，不能一直运行。", std::nullopt, std::nullopt};

    steps_ = std::move(steps);
    rounds_ = rounds;
    running_ = true;
    stopping_ = delaying_ = yielding_ = false;
    nextRound_ = 1;
    nextStep_ = 0;
    handed_.clear();
    handedBytes_ = 0;
    delayOf_.reset();
    reported_.reset();
    endToTell_.reset();
    withdrawAtEnd_ = false;
    Pump();
    return std::nullopt;
}

void ListRun::Stop()
{
    if (!running_ || stopping_)
        return;
    timer_.Stop();
    delaying_ = yielding_ = false;
    delayOf_.reset();
    const RowTicket kept = sender_.Withdraw();
    while (!handed_.empty() && (handed_.back().ticket == 0 || handed_.back().ticket > kept)) {
        handedBytes_ -= steps_[handed_.back().step].bytes.size();
        handed_.pop_back();
    }
    stopping_ = true;
    Pump();
}

void ListRun::RowLeft(RowTicket ticket)
{
    if (ticket > leftUpTo_)
        leftUpTo_ = ticket;
    if (running_)
        Pump();
}

void ListRun::TimerFired()
{
    if (!running_)
        return;
    delaying_ = yielding_ = false;
    delayOf_.reset();
    Pump();
}

void ListRun::End(RunEnd end)
{
    if (!running_)
        return;
    running_ = false;
    timer_.Stop();
    withdrawAtEnd_ = end == RunEnd::LineClosed || end == RunEnd::SendFailed;
    endToTell_ = end;
    Pump();
}

// The outermost call moves the run on and tells its end once nothing of it
// is on the stack; a report or a Stop from inside (Send, onRow) has it look
// again.
void ListRun::Pump()
{
    if (pumping_) {
        pumpAgain_ = true;
        return;
    }
    pumping_ = true;
    handedThisTurn_ = 0;
    do {
        pumpAgain_ = false;
        Advance();
    } while (pumpAgain_);
    pumping_ = false;
    if (endToTell_) {
        const RunEnd end = *endToTell_;
        endToTell_.reset();
        handed_.clear();
        handedBytes_ = 0;
        if (withdrawAtEnd_) // rows queued behind a closed line go nowhere
            sender_.Withdraw();
        withdrawAtEnd_ = false;
        if (onEnd)
            onEnd(end);
    }
}

void ListRun::Advance()
{
    while (running_) {
        RetireLeft();
        if (stopping_) {
            if (handed_.empty())
                End(RunEnd::Stopped);
            break;
        }
        if (delaying_ || yielding_)
            break;
        const bool allHanded = rounds_ != 0 && nextRound_ > rounds_;
        if (allHanded) {
            if (handed_.empty())
                End(RunEnd::Finished);
            break;
        }
        if (!handed_.empty()) {
            // Nothing passes a row whose delay has yet to run, nor the bounds.
            if (steps_[handed_.back().step].delayMs > 0 || handed_.size() >= limits_.aheadRows ||
                handedBytes_ >= limits_.aheadBytes)
                break;
        }
        if (handedThisTurn_ >= limits_.rowsPerTurn) {
            yielding_ = true;
            timer_.Start(0);
            break;
        }
        HandOverNext();
    }
    if (running_)
        ReportPosition();
}

void ListRun::RetireLeft()
{
    while (!handed_.empty() && handed_.front().ticket <= leftUpTo_) {
        const Handed left = handed_.front();
        handed_.pop_front();
        const Step &step = steps_[left.step];
        handedBytes_ -= step.bytes.size();
        if (step.delayMs > 0) {
            // The newest handed over: nothing passes a row before its delay.
            delaying_ = true;
            yielding_ = false;
            delayOf_ = std::make_pair(left.round, left.step);
            timer_.Start(step.delayMs);
            return;
        }
    }
}

void ListRun::HandOverNext()
{
    const Step &step = steps_[nextStep_];
    const Handed handed{step.bytes.empty() ? 0 : ++nextTicket_, nextRound_, nextStep_};
    if (++nextStep_ == steps_.size()) {
        nextStep_ = 0;
        ++nextRound_;
    }
    handed_.push_back(handed);
    handedBytes_ += step.bytes.size();
    ++handedThisTurn_;
    if (handed.ticket != 0)
        sender_.Send(handed.ticket, step.bytes);
}

void ListRun::ReportPosition()
{
    std::optional<std::pair<int64_t, std::size_t>> now;
    if (!handed_.empty())
        now = std::make_pair(handed_.front().round, handed_.front().step);
    else if (delayOf_)
        now = delayOf_;
    if (!now || now == reported_)
        return;
    reported_ = now;
    if (onRow)
        onRow(now->first, steps_[now->second].row);
}

} // namespace commands
