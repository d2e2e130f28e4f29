#include "memo/tools/ui/save_run.h"

#include <climits>

#include "compat/vcl/codepage.h"
#include "compat/vcl/forms.h"

namespace {

QString Utf8(const char *text) { return QString::fromUtf8(text); }

constexpr int kSteps = 1000;

} // namespace

HistorySaveRun::HistorySaveRun(history::HistorySave::Request request, QWidget *parent) : path_(request.path)
{
    progress_ = new QProgressDialog(Utf8("正在保存…"), Utf8("取消"), 0, kSteps, parent);
    progress_->setWindowTitle(Utf8("正在保存"));
    progress_->setLabelText(Utf8("正在保存：") + QString::fromUtf8(path_.c_str()));
    // Shown by our own timer, closed by the result, never reset by Qt.
    progress_->setMinimumDuration(INT_MAX);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setWindowModality(Qt::NonModal);
    progress_->hide();
    QObject::connect(progress_, &QProgressDialog::canceled, this, [this] {
        if (save_)
            save_->Cancel();
    });

    save_ = std::make_unique<history::HistorySave>(std::move(request));
    poll_.setInterval(kPollIntervalMs);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    poll_.start();
    showProgress_.setSingleShot(true);
    QObject::connect(&showProgress_, &QTimer::timeout, this, [this] {
        if (save_ && progress_)
            progress_->show();
    });
    showProgress_.start(kProgressDelayMs);
}

HistorySaveRun::~HistorySaveRun()
{
    save_.reset();
    delete progress_.data();
}

void HistorySaveRun::Poll()
{
    if (!save_)
        return;
    if (!save_->Done()) {
        if (progress_)
            progress_->setValue(int(save_->Progress() * kSteps));
        return;
    }
    poll_.stop();
    showProgress_.stop();
    const history::HistorySave::Result result = save_->GetResult();
    save_.reset();
    if (progress_)
        progress_->hide();
    if (!result.ok && !result.cancelled && Application)
        Application->MessageBox(AnsiFromUtf8("无法保存文件：") + "\n" +
                                    QStringToAnsi(QString::fromUtf8(path_.c_str())) + "\n\n" +
                                    QStringToAnsi(QString::fromLocal8Bit(result.errorText.c_str())),
                                AnsiFromUtf8("另存为"), MB_OK);
    if (OnDone)
        OnDone(result);
}
