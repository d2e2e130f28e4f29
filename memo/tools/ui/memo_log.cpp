#include "memo/tools/ui/memo_log.h"

#include <sys/stat.h>

#include <algorithm>

#include "compat/vcl/codepage.h"
#include "compat/vcl/forms.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"

namespace {

const char *const kCaption = "记录到文件";

// A path as the box shows it: the file system's bytes are UTF-8.
AnsiString ShownPath(const std::string &path) { return QStringToAnsi(QString::fromUtf8(path.c_str())); }

void ShowBox(const char *whatUtf8, const std::string &path, const std::string &reason)
{
    if (Application)
        Application->MessageBox(AnsiFromUtf8(whatUtf8) + "\n" + ShownPath(path) + "\n\n" +
                                    QStringToAnsi(QString::fromLocal8Bit(reason.c_str())),
                                AnsiFromUtf8(kCaption), MB_OK);
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string LogFileName(const std::string &stem, std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return history::SafeFileNamePart(stem) + "-" + stamp + ".log";
}

MemoLog::MemoLog(TMemo *memo) : QObject(memo->View()), document_(memo->View()->SharedDocument())
{
    document_->AddObserver(this);
    watch_.setInterval(kWatchIntervalMs);
    QObject::connect(&watch_, &QTimer::timeout, this, [this] { TakeFailure(); });
    flush_.setSingleShot(true);
    flush_.setInterval(kFlushDelayMs);
    QObject::connect(&flush_, &QTimer::timeout, this, [this] { Flush(); });
}

// The document is shared, so it is still there while the memo's widget lets
// its children go.
MemoLog::~MemoLog() { document_->RemoveObserver(this); }

std::string MemoLog::Path() const { return log_ ? log_->Path() : std::string(); }

bool MemoLog::Open(const std::string &path, bool withTimes, bool session)
{
    log_.reset();
    history::ReceiveLog::Options options;
    options.withTimes = withTimes;
    history::ReceiveLog::Failure failure;
    log_ = history::ReceiveLog::Open(path, options, failure);
    session_ = session;
    if (log_)
        watch_.start();
    else
        watch_.stop();
    Changed();
    if (!log_)
        ShowBox("无法创建记录文件：", path, failure.errorText);
    return log_ != nullptr;
}

bool MemoLog::Start(const std::string &path, bool withTimes) { return Open(path, withTimes, false); }

bool MemoLog::StartSession(const std::string &folder, const std::string &stem)
{
    if (log_ && !session_)
        return false;
    EndSession();
    // Two sessions within one second get names of their own.
    const std::string name = LogFileName(stem, std::time(nullptr));
    const std::string base = folder + "/" + name.substr(0, name.size() - 4);
    std::string path = base + ".log";
    for (int n = 2; Exists(path); ++n)
        path = base + "-" + std::to_string(n) + ".log";
    return Open(path, false, true);
}

void MemoLog::EndSession()
{
    if (log_ && session_)
        Stop();
}

void MemoLog::Stop()
{
    if (!log_)
        return;
    watch_.stop();
    flush_.stop();
    log_.reset();
    session_ = false;
    Changed();
}

void MemoLog::Receiving(const char *bytes, std::size_t count, history::Millis time)
{
    if (!log_)
        return;
    log_->Write(bytes, count, time);
    TakeFailure();
    if (log_ && log_->HasUnwritten() && !flush_.isActive())
        flush_.start();
}

// Chunks gather before they are written: what a view shows is in the file
// first.  A failure is taken after the paint, by the next chunk or the timers.
void MemoLog::Showing()
{
    if (log_)
        log_->Flush();
}

void MemoLog::Flush()
{
    if (!log_)
        return;
    log_->Flush();
    TakeFailure();
}

// A write's failure, or one the syncing thread found.
void MemoLog::TakeFailure()
{
    history::ReceiveLog::Failure failure;
    if (log_ && log_->TakeFailure(failure))
        Fail(failure);
}

void MemoLog::Fail(const history::ReceiveLog::Failure &failure)
{
    // Stopped at once, told once; the box waits until the chunk in hand has
    // gone on to the memo.
    const std::string path = log_->Path();
    Stop();
    QTimer::singleShot(0, this,
                       [path, reason = failure.errorText] { ShowBox("写入记录文件失败，记录已停止：", path, reason); });
}

void MemoLog::WatchState(QObject *watcher, std::function<void()> told)
{
    watchers_.emplace_back(watcher, std::move(told));
}

void MemoLog::Changed()
{
    // A watcher gone (its view closed) is forgotten.
    watchers_.erase(
        std::remove_if(watchers_.begin(), watchers_.end(), [](const auto &watcher) { return watcher.first.isNull(); }),
        watchers_.end());
    for (std::size_t i = 0; i < watchers_.size(); ++i)
        watchers_[i].second();
}
