#include "send/ui/send_file_progress.h"

#include <QLocale>

#include "compat/vcl/codepage.h"

namespace {

QString Caption(const char *utf8) { return AnsiToQString(AnsiFromUtf8(utf8)); }

constexpr int kSteps = 1000;
constexpr int kShowEveryMs = 100;

} // namespace

SendFileProgress::SendFileProgress(QWidget *parent, const QString &fileName, uint64_t total,
                                   std::function<void()> cancel)
    : QProgressDialog(parent), fileName_(fileName), total_(total)
{
    setObjectName(QLatin1String(kObjectName));
    setWindowTitle(Caption("正在发送文件"));
    setCancelButtonText(Caption("取消"));
    setWindowModality(Qt::NonModal);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setRange(0, total ? kSteps : 0);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QProgressDialog::canceled, this, [cancel] { cancel(); });
    Show(0);
    show();
}

void SendFileProgress::Update(uint64_t sent)
{
    sent_ = sent;
    if (sinceShown_.isValid() && sinceShown_.elapsed() < kShowEveryMs && sent < total_)
        return;
    Show(sent);
}

void SendFileProgress::Show(uint64_t sent)
{
    sinceShown_.start();
    const QLocale c = QLocale::c();
    // A file whose size is not known ahead (0) shows a busy bar and the count.
    QString count = c.toString(static_cast<qulonglong>(sent));
    if (total_)
        count += QLatin1String(" / ") + c.toString(static_cast<qulonglong>(total_));
    setLabelText(Caption("正在发送 ") + fileName_ + QLatin1Char('\n') + Caption("已发送 ") + count + Caption(" 字节"));
    if (total_)
        setValue(static_cast<int>(std::min<uint64_t>(sent, total_) * kSteps / total_));
}

void SendFileProgress::Finish()
{
    // Closing from here must not count as the operator's cancel.
    disconnect(this, &QProgressDialog::canceled, nullptr, nullptr);
    close();
}
