#include "send/ui/send_tools.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include "compat/rtl/handler_guard.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/forms.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "send/core/file_source.h"
#include "send/ui/send_file_progress.h"
#include "send/ui/send_settings.h"

namespace {

AnsiString Text(const char *utf8) { return AnsiFromUtf8(utf8); }
const char *const kNotice = "提示";

// Why a file send stopped short, for its box; "" when nothing is to be said.
std::string FileEndText(SendTools::Panel panel, SendOutcome outcome, const std::string &error, uint64_t sent,
                        uint64_t total)
{
    const std::string count = std::to_string(sent) + " / " + std::to_string(total) + " 字节";
    switch (outcome) {
    case SendOutcome::Sent:
    case SendOutcome::Cancelled:
        return std::string();
    case SendOutcome::ReadFailed:
        return "读取文件出错，发送中止（已发送 " + count + "）：\n" + error;
    case SendOutcome::LineClosed:
        return (panel == SendTools::Panel::Serial ? "串口未打开或已关闭，文件未发送完（已发送 "
                                                  : "连接未建立或已断开，文件未发送完（已发送 ") +
               count + "）。";
    case SendOutcome::SendFailed:
        return "发送失败，文件未发送完（已发送 " + count + "）。";
    }
    return std::string();
}

} // namespace

// The queue's one timer, on the Qt event loop: a pause of 1 ms stays 1 ms.
class SendTools::Timer : public SendTimer {
public:
    explicit Timer(std::function<void()> fired)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [fired = std::move(fired)] { fired(); });
    }
    void Start(int ms) override { timer_.start(ms); }
    void Stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

SendTools::SendTools(TComponent *owner, Panel panel, TMemo *memo, TButton *sendButton, LineMaker makeLine)
    : TComponent(owner), panel_(panel), memo_(memo), sendButton_(sendButton), makeLine_(std::move(makeLine)),
      options_(LoadSendOptions(SettingsGroup()))
{
    timer_ = std::make_unique<Timer>([this] { Guarded([this] { queue_->TimerFired(); }); });
    queue_ = std::make_shared<SendQueue>(*timer_);
    std::weak_ptr<SendQueue> queue = queue_;
    lineDrained_ = [queue] {
        if (auto alive = queue.lock())
            alive->LineDrained();
    };
    repeatTimer_ = new QTimer();
    QObject::connect(repeatTimer_, &QTimer::timeout, [this] { Guarded([this] { RepeatTick(); }); });
    CreateActions();
}

SendTools::~SendTools()
{
    if (auto *view = memo_->View())
        view->OnContextMenu = nullptr;
    delete repeatTimer_;
    queue_.reset(); // sends still queued end unreported
    for (const auto &box : progress_)
        delete box.data();
}

const char *SendTools::SettingsGroup() const { return panel_ == Panel::Serial ? "send/serial" : "send/network"; }

QWidget *SendTools::Window() const { return memo_->Widget() ? memo_->Widget()->window() : nullptr; }

void SendTools::Guarded(const std::function<void()> &action) { RunGuarded(this, action); }

void SendTools::SetOptions(const SendOptions &options)
{
    options_ = options;
    SaveSendOptions(SettingsGroup(), options_);
    RefreshActions();
}

void SendTools::SendText(const AnsiString &text)
{
    std::shared_ptr<SendLine> line = makeLine_(lineDrained_);
    if (!line)
        return;
    PreparedSend prepared = PrepareSend(text, options_.format);
    if (!prepared.ok) {
        ShowHexError(text, prepared.error);
        return;
    }
    SendRequest request;
    request.source = std::make_unique<MemorySource>(std::move(prepared.bytes));
    request.line = std::move(line);
    request.pacing = options_.pacing;
    queue_->Add(std::move(request));
}

void SendTools::ShowHexError(const AnsiString &text, const HexTextError &error)
{
    // The offending character is selected, so that the operator sees it.
    memo_->SetSelStart(error.selStart);
    memo_->SetSelLength(error.selLength);
    Application->MessageBox(Text(DescribeHexError(text, error).c_str()), Text(kNotice), MB_OK);
}

void SendTools::SendFile(const QString &path)
{
    std::string error;
    std::unique_ptr<FileSource> source = FileSource::Open(QFile::encodeName(path).toStdString(), &error);
    if (!source) {
        Application->MessageBox(Text(("无法读取文件：\n" + error).c_str()), Text(kNotice), MB_OK);
        return;
    }
    std::shared_ptr<SendLine> line = makeLine_(lineDrained_);
    if (!line)
        return;
    const uint64_t total = source->Size();
    auto jobId = std::make_shared<SendQueue::JobId>(0);
    std::weak_ptr<SendQueue> queue = queue_;
    QPointer<SendFileProgress> box = new SendFileProgress(Window(), QFileInfo(path).fileName(), total, [queue, jobId] {
        if (auto alive = queue.lock())
            alive->Cancel(*jobId);
    });
    progress_.erase(std::remove(progress_.begin(), progress_.end(), nullptr), progress_.end());
    progress_.push_back(box);

    SendRequest request;
    request.source = std::move(source);
    request.line = std::move(line);
    request.pacing = options_.pacing;
    request.metered = true;
    request.untilLeft = true;
    request.onProgress = [box](uint64_t sent, uint64_t) {
        if (box)
            box->Update(sent);
    };
    const Panel panel = panel_;
    request.onEnd = [box, panel, total](SendOutcome outcome, const std::string &error, uint64_t sent) {
        if (box)
            box->Finish();
        const std::string text = FileEndText(panel, outcome, error, sent, total);
        if (!text.empty())
            Application->MessageBox(Text(text.c_str()), Text(kNotice), MB_OK);
    };
    *jobId = queue_->Add(std::move(request));
}

void SendTools::StartRepeat(int intervalMs)
{
    std::shared_ptr<SendLine> line = makeLine_(lineDrained_);
    if (!line)
        return;
    SendOptions options = options_;
    options.repeatIntervalMs = std::clamp(intervalMs, kMinRepeatIntervalMs, kMaxRepeatIntervalMs);
    SetOptions(options);
    repeatLine_ = std::move(line);
    repeat_.Start();
    repeatTimer_->start(options_.repeatIntervalMs);
    RefreshActions();
    RepeatTick();
}

void SendTools::StopRepeat()
{
    repeat_.Stop();
    repeatTimer_->stop();
    RefreshActions();
}

void SendTools::RepeatTick()
{
    switch (repeat_.OnTick(repeatLine_ && repeatLine_->Alive())) {
    case RepeatGate::Tick::Stop:
        StopRepeat();
        return;
    case RepeatGate::Tick::Skip:
        return;
    case RepeatGate::Tick::Send:
        break;
    }
    const AnsiString text = memo_->Text();
    PreparedSend prepared = PrepareSend(text, options_.format);
    if (!prepared.ok) {
        StopRepeat();
        ShowHexError(text, prepared.error);
        return;
    }
    SendRequest request;
    request.source = std::make_unique<MemorySource>(std::move(prepared.bytes));
    request.line = repeatLine_;
    request.pacing = options_.pacing;
    request.untilLeft = true;
    request.onEnd = [this](SendOutcome outcome, const std::string &, uint64_t) {
        if (!repeat_.SendEnded(outcome == SendOutcome::Sent) && repeatTimer_->isActive())
            StopRepeat();
    };
    repeat_.SendStarted();
    queue_->Add(std::move(request));
}
