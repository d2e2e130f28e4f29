#include "send/ui/pacing_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "compat/vcl/codepage.h"
#include "send/core/send_options.h"

namespace {

QString Caption(const char *utf8) { return AnsiToQString(AnsiFromUtf8(utf8)); }

QSpinBox *DelayBox(QWidget *parent, int value)
{
    auto *box = new QSpinBox(parent);
    box->setRange(0, kMaxPacingDelayMs);
    box->setSuffix(QLatin1String(" ms"));
    box->setValue(value);
    return box;
}

} // namespace

PacingDialog::PacingDialog(QWidget *parent, const Pacing &pacing) : QDialog(parent)
{
    setObjectName(QLatin1String(kObjectName));
    setWindowTitle(Caption("发送延时"));
    byteDelay_ = DelayBox(this, pacing.byteDelayMs);
    byteDelay_->setObjectName(QLatin1String("byteDelay"));
    lineDelay_ = DelayBox(this, pacing.lineDelayMs);
    lineDelay_->setObjectName(QLatin1String("lineDelay"));

    auto *form = new QFormLayout;
    form->addRow(Caption("每个字节后："), byteDelay_);
    form->addRow(Caption("每个换行后："), lineDelay_);
    auto *hint = new QLabel(Caption("给没有流控、缓冲区小的设备留出处理时间；0 为不延时。"), this);
    hint->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

Pacing PacingDialog::Value() const { return Pacing{byteDelay_->value(), lineDelay_->value()}; }
