// The panels' states.  The window keeps no state of its own beyond its
// controls: a panel's button caption is its state, compared character for
// character, and the lamp and the status text only show it.  Every caption
// that stands for a state, the network panel's modes and the status texts
// that go with a change of state are defined here, once; the panels'
// handlers and the line tools (through the panel interfaces they declare)
// read and change a panel's state only through these classes.
#pragma once

#include <string>
#include <vector>

#include "compat/rtl/classes.h"
#include "compat/rtl/sysutils.h"
#include "line/ui/reconnect_panel.h"
#include "line/ui/serial_port_panel.h"

class TForm1;

// ComboBox2's items, in order.
enum class NetworkMode : int { Client = 0, Server = 1 };

// Button1, Shape1 and the port box: closed ("打开串口", silver) or open
// ("关闭串口", green).
class SerialPanelState : public TComponent, public SerialPortPanel {
public:
    // Owned by the form, made before its controls: it outlives them and
    // every tool that uses it.
    explicit SerialPanelState(TForm1 &form);

    // The button reads "打开串口": pressing it opens the port.
    bool Closed() const;
    void ShowOpen();
    void ShowClosed();

    // SerialPortPanel
    TComm &Port() override;
    std::vector<TWinControl *> MenuHosts() override;
    TMemo &History() override;
    QWidget *DialogParent() override;
    std::string PickedPortName() const override;
    bool ShowsOpen() const override { return !Closed(); }
    void ShowDeviceAway() override;
    void ShowDeviceBack() override;

private:
    TForm1 &form_;
};

// Button4, Shape2, status panel 0 and ComboBox2: in client mode "连接"
// (not connected) or "断开" (connected, or reconnecting); in server mode
// "启动" (stopped, or listening with no client) or "停止" (a client
// connected).
class NetworkPanelState : public TComponent, public ReconnectPanel {
public:
    explicit NetworkPanelState(TForm1 &form);

    NetworkMode Mode() const;
    // The caption of the mode picked, shown after a mode change; nothing for
    // an item outside the list.
    void ShowModePicked();
    // The button reads "连接" (client mode) or "启动" (server mode).
    bool ShowsConnect() const;
    bool ShowsStart() const;

    void ShowConnected(const AnsiString &address);
    void ShowDisconnected(const AnsiString &address);
    void ShowServerStarted();
    // address: read after the server stopped, so always "".
    void ShowServerStopped(const AnsiString &address);
    void ShowClientAccepted(const AnsiString &address);
    void ShowClientLeft();
    void ShowClientError();
    void ShowServerClientError();

    // ReconnectPanel
    TClientSocket &Client() override;
    std::vector<TEdit *> MenuFields() override;
    TButton &MenuButton() override;
    TMemo &History() override;
    bool ClientMode() const override { return Mode() == NetworkMode::Client; }
    bool ShowsDisconnected() const override { return ShowsConnect(); }
    void ShowReconnecting(const AnsiString &status) override;
    void ShowReconnectStopped(const AnsiString &status) override;
    void ShowStatus(const AnsiString &status) override;

private:
    void Show(const char *captionUtf8, bool lampOn, const AnsiString &status);

    TForm1 &form_;
};
