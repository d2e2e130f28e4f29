#include "line/ui/serial_port_tools.h"

#include <cstdio>

#include <QAction>
#include <QMenu>
#include <QTimer>

#include "compat/comm/comm.h"
#include "compat/comm/comm_diagnosis.h"
#include "compat/rtl/program_name.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/controls.h"
#include "compat/vcl/forms.h"
#include "compat/win32/win32.h"
#include "line/ui/line_options.h"
#include "line/ui/port_settings_dialog.h"
#include "memo/view/memo.h"

namespace {

AnsiString Text(const char *utf8) { return AnsiFromUtf8(utf8); }
QString QText(const char *utf8) { return AnsiToQString(AnsiFromUtf8(utf8)); }

const char *const kNotice = "提示";
const char *const kSettingsItem = "端口设置…";
const char *const kReopenItem = "设备恢复时自动重新打开";

ReopenWatcher::TimePoint Now() { return ReopenWatcher::Clock::now(); }

// "停止位 1.5", as the dialog names the field and the value.
AnsiString FieldText(LineField field, const LineSettings &s)
{
    static const char *const kByteSizes[] = {"5", "6", "7", "8"};
    static const char *const kParities[] = {"无", "奇校验", "偶校验", "标记", "空格"};
    static const char *const kStopBits[] = {"1", "1.5", "2"};
    static const char *const kFlows[] = {"无", "RTS/CTS", "XON/XOFF", "DSR/DTR"};
    switch (field) {
    case LineField::ByteSize:
        return Text("数据位 ") + kByteSizes[static_cast<int>(s.byteSize)];
    case LineField::Parity:
        return Text("校验位 ") + Text(kParities[static_cast<int>(s.parity)]);
    case LineField::StopBits:
        return Text("停止位 ") + kStopBits[static_cast<int>(s.stopBits)];
    case LineField::Flow:
        return Text("流控制 ") + Text(kFlows[static_cast<int>(s.flow)]);
    case LineField::Dtr:
        return Text(s.dtr ? "DTR 有效" : "DTR 无效");
    case LineField::Rts:
        return Text(s.rts ? "RTS 有效" : "RTS 无效");
    }
    return AnsiString();
}

} // namespace

SerialPortTools::SerialPortTools(TComponent *owner, SerialPortPanel &panel) : TComponent(owner), panel_(panel)
{
    WriteLineSettings(panel_.Port(), LoadLineSettings(ReadLineSettings(panel_.Port())));
    reopenOn_ = LoadReopenSerial();

    poll_ = std::make_unique<QTimer>();
    poll_->setInterval(ReopenWatcher::kPollInterval);
    QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(), [this] { RunGuarded(this, [this] { Poll(); }); });

    for (TWinControl *box : panel_.MenuHosts()) {
        QWidget *widget = box->Widget();
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(widget, &QWidget::customContextMenuRequested, poll_.get(),
                         [this, widget](const QPoint &at) { ShowMenu(widget, at); });
    }
}

SerialPortTools::~SerialPortTools() { delete dialog_.data(); }

QMenu *SerialPortTools::MakeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *settings = menu->addAction(QText(kSettingsItem));
    QObject::connect(settings, &QAction::triggered, poll_.get(),
                     [this] { RunGuarded(this, [this] { OpenDialog(); }); });
    QAction *reopen = menu->addAction(QText(kReopenItem));
    reopen->setCheckable(true);
    reopen->setChecked(reopenOn_);
    QObject::connect(reopen, &QAction::toggled, poll_.get(), [this](bool on) { SetReopenOn(on); });
    return menu;
}

void SerialPortTools::ShowMenu(QWidget *box, const QPoint &at)
{
    QMenu *menu = MakeMenu(box);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(box->mapToGlobal(at));
}

void SerialPortTools::SetReopenOn(bool on)
{
    reopenOn_ = on;
    SaveReopenSerial(on);
}

void SerialPortTools::OpenDialog()
{
    if (dialog_) {
        dialog_->raise();
        return;
    }
    dialog_ = new PortSettingsDialog(ReadLineSettings(panel_.Port()), panel_.DialogParent());
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->Apply = [this](const LineSettings &settings) { return ApplyLineSettings(settings); };
    // Modem events are wanted only while someone looks at the lines.
    panel_.Port().OnModemStateChange = Bind(this, &SerialPortTools::Comm1ModemStateChange);
    QObject::connect(dialog_, &QDialog::finished, poll_.get(), [this] { panel_.Port().OnModemStateChange = nullptr; });
    ShowInputLines();
    dialog_->open();
}

bool SerialPortTools::ApplyLineSettings(const LineSettings &settings)
{
    TComm *comm = &panel_.Port();
    const LineSettings before = ReadLineSettings(*comm);
    if (WriteLineSettings(*comm, settings) != ERROR_SUCCESS) {
        const ErrorCause cause = comm->RefusalCause();
        // What the port had: it took these before, so it takes them again.
        WriteLineSettings(*comm, before);
        AnsiString names;
        for (LineField field : ChangedFields(before, settings))
            names += (names.empty() ? AnsiString() : Text("、")) + FieldText(field, settings);
        Application->MessageBox(Text("端口不接受设置 ") + names + Text("：") + cause.text, Text(kNotice), MB_OK);
        return false;
    }
    SaveLineSettings(settings);
    return true;
}

void SerialPortTools::ShowInputLines()
{
    if (!dialog_)
        return;
    DWORD lines = 0;
    if (panel_.Port().GetModemStatus(lines))
        dialog_->ShowInputLines(lines);
    else
        dialog_->ShowInputLines(std::nullopt);
}

void SerialPortTools::Comm1ModemStateChange(TObject *, uint32_t) { ShowInputLines(); }

void SerialPortTools::OperatorPress()
{
    watcher_.Stop();
    poll_->stop();
    lostInSession_ = false;
    if (panel_.ShowsOpen())
        return;
    // Noted while the device is there: once it is gone, a COM name that
    // counts adapters may name another one.
    char device[4096];
    const std::string name = panel_.PickedPortName();
    stableName_ =
        QueryDosDeviceA(name.c_str(), device, sizeof device) ? StableDeviceName(device, kSerialByIdDir, probe_) : name;
    watcher_.Opened(stableName_);
}

void SerialPortTools::HangUp()
{
    TComm *comm = &panel_.Port();
    if (!comm->ComHandle())
        return; // the operator closed it meanwhile
    if (comm->HangupError() != ERROR_DEVICE_NOT_CONNECTED) {
        // The port stopped for another reason: said once on standard error.
        const AnsiString reason =
            comm->HangupError() ? AnsiString(Win32ErrorText(comm->HangupError())) : AnsiString("no call failed");
        std::fprintf(stderr, "%s: %s: a thread of the port stopped: %s\n", ProgramName().c_str(),
                     comm->CommName().c_str(), reason.c_str());
        return;
    }
    if (lostInSession_)
        return; // the reader and the writer both tell
    lostInSession_ = true;
    panel_.History().AddMark(history::MarkKind::DeviceLost);
    if (!reopenOn_)
        return;
    // Closed so that the device's return finds it free; the caption still
    // says "关闭串口", so the button ends the wait.
    comm->ClosePort();
    panel_.ShowDeviceAway();
    ShowInputLines();
    watcher_.Lost(Now());
    poll_->start();
}

void SerialPortTools::Poll()
{
    if (watcher_.ShouldReopen(Now()))
        TryReopen();
}

void SerialPortTools::TryReopen()
{
    TComm *comm = &panel_.Port();
    comm->SetCommName(watcher_.Path());
    try {
        comm->OpenPort(); // with the properties of the opening that was lost
    } catch (const Exception &) {
        watcher_.ReopenFailed(Now());
        return;
    }
    watcher_.Reopened(Now());
    poll_->stop();
    lostInSession_ = false;
    panel_.ShowDeviceBack();
    panel_.History().AddMark(history::MarkKind::DeviceReturned);
    ShowInputLines();
}
