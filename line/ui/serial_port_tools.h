// The serial panel's opt-in line tools: the right-click menu of the port and
// rate boxes ("端口设置…", "设备恢复时自动重新打开"), the port settings
// dialog, the line settings kept between runs, a mark in Memo1's history when
// the device is lost, and, when the operator turned it on, reopening the
// device when it returns.
//
// The panel's handlers call in at two points: Button1Click before it acts
// (OperatorPress) and Comm1's hang-up request (HangUp); the tools take
// Comm1's modem events themselves while the dialog shows the input lines.  With no option used the panel behaves as before, except
// that a lost device leaves a mark: the lamp stays green and the port open.
#pragma once

#include <memory>

#include <QPointer>
#include <QTimer>

#include "compat/rtl/classes.h"
#include "line/core/device_probe.h"
#include "line/core/line_settings.h"
#include "line/core/reopen_watcher.h"
#include "line/ui/port_settings_dialog.h"
#include "line/ui/serial_port_panel.h"

class QMenu;
class QPoint;
class QWidget;

class SerialPortTools : public TComponent {
public:
    // Gives Comm1 the saved line settings and puts the menu on the boxes.
    SerialPortTools(TComponent *owner, SerialPortPanel &panel);
    ~SerialPortTools() override;

    // Button1 was pressed; its handler acts next.  Ends any watching; before
    // an open, notes the stable name of the device about to be opened.
    void OperatorPress();
    // Comm1 asks to hang up (a thread of the port stopped).
    void HangUp();

    bool ReopenOn() const { return reopenOn_; }
    void SetReopenOn(bool on);
    // Waiting for the lost device to return.
    bool Watching() const { return watcher_.Watching(); }
    // The name watched for the device's return.
    const std::string &StableName() const { return stableName_; }
    // The dialog while it is open, else null.
    PortSettingsDialog *Dialog() const { return dialog_; }
    // Builds the menu a right-click on the boxes shows (the caller owns it).
    QMenu *MakeMenu(QWidget *parent);
    // Opens the dialog (the menu's first item).
    void OpenDialog();

private:
    void ShowMenu(QWidget *box, const QPoint &at);
    // Gives Comm1 the settings; on a refusal, sets back what the port had and
    // shows one box naming the settings and the system's reason.
    bool ApplyLineSettings(const LineSettings &settings);
    void ShowInputLines();
    // Comm1's modem events, taken while the dialog is open: it reads the lines again.
    void Comm1ModemStateChange(TObject *Sender, uint32_t ModemEvent);
    void Poll();
    void TryReopen();

    SerialPortPanel &panel_;
    SystemDeviceProbe probe_;
    ReopenWatcher watcher_{probe_};
    // Also the context of every connection made here, so that none outlives this.
    std::unique_ptr<QTimer> poll_;
    QPointer<PortSettingsDialog> dialog_;
    std::string stableName_;
    bool reopenOn_ = false;
    bool lostInSession_ = false; // this opening's loss was marked
};
