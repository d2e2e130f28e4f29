#include "line/ui/port_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "compat/vcl/codepage.h"
#include "compat/win32/win32.h"

namespace {

// Texts as the window holds them (code page 936), shown through Qt.
QString Text(const char *utf8) { return AnsiToQString(AnsiFromUtf8(utf8)); }

QComboBox *MakeList(QWidget *parent, const char *name, std::initializer_list<const char *> items, int index)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    for (const char *item : items)
        combo->addItem(Text(item));
    combo->setCurrentIndex(index);
    return combo;
}

QCheckBox *MakeSwitch(QWidget *parent, const char *name, bool on)
{
    auto *box = new QCheckBox(QString::fromLatin1(name), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(on);
    return box;
}

const char *const kInputLineNames[4] = {"CTS", "DSR", "RI", "DCD"};
const DWORD kInputLineBits[4] = {MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON};

} // namespace

PortSettingsDialog::PortSettingsDialog(const LineSettings &current, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PortSettingsDialog"));
    setWindowTitle(Text("端口设置"));

    dataBits_ = MakeList(this, "dataBits", {"5", "6", "7", "8"}, static_cast<int>(current.byteSize));
    parity_ = MakeList(this, "parity", {"无", "奇校验", "偶校验", "标记", "空格"}, static_cast<int>(current.parity));
    stopBits_ = MakeList(this, "stopBits", {"1", "1.5", "2"}, static_cast<int>(current.stopBits));
    flow_ = MakeList(this, "flow", {"无", "RTS/CTS", "XON/XOFF", "DSR/DTR"}, static_cast<int>(current.flow));
    dtr_ = MakeSwitch(this, "DTR", current.dtr);
    rts_ = MakeSwitch(this, "RTS", current.rts);

    auto *outputs = new QHBoxLayout;
    outputs->addWidget(dtr_);
    outputs->addWidget(rts_);
    outputs->addStretch();

    auto *inputs = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        inputLines_[i] = new QLabel(this);
        inputLines_[i]->setObjectName(QString::fromLatin1(kInputLineNames[i]));
        inputs->addWidget(inputLines_[i]);
    }
    inputs->addStretch();

    auto *form = new QFormLayout;
    form->addRow(Text("数据位"), dataBits_);
    form->addRow(Text("校验位"), parity_);
    form->addRow(Text("停止位"), stopBits_);
    form->addRow(Text("流控制"), flow_);
    form->addRow(Text("输出线"), outputs);
    form->addRow(Text("输入线"), inputs);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Text("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Confirm(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(flow_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { OfferLinesTheFlowLeaves(); });
    OfferLinesTheFlowLeaves();
    ShowInputLines(std::nullopt);
}

LineSettings PortSettingsDialog::Chosen() const
{
    LineSettings s;
    s.byteSize = static_cast<TByteSize>(dataBits_->currentIndex());
    s.parity = static_cast<TParity>(parity_->currentIndex());
    s.stopBits = static_cast<TStopBits>(stopBits_->currentIndex());
    s.flow = static_cast<FlowControl>(flow_->currentIndex());
    s.dtr = dtr_->isChecked();
    s.rts = rts_->isChecked();
    return s;
}

void PortSettingsDialog::ShowInputLines(std::optional<unsigned long> modemStatus)
{
    for (int i = 0; i < 4; ++i) {
        const char *state = !modemStatus ? "—" : (*modemStatus & kInputLineBits[i]) ? "开" : "关";
        inputLines_[i]->setText(QString::fromLatin1(kInputLineNames[i]) + QLatin1Char(' ') + Text(state));
    }
}

// A line that the flow control drives is not the operator's to set.
void PortSettingsDialog::OfferLinesTheFlowLeaves()
{
    const auto flow = static_cast<FlowControl>(flow_->currentIndex());
    dtr_->setEnabled(flow != FlowControl::DsrDtr);
    rts_->setEnabled(flow != FlowControl::RtsCts);
}

void PortSettingsDialog::Confirm()
{
    if (!Apply || Apply(Chosen())) {
        accept();
        return;
    }
    // Back to the operator's choices after the box that said why.
    activateWindow();
    setFocus();
}
