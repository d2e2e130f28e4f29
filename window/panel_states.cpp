#include "window/panel_states.h"

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/comctrls.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "window/form1.h"

namespace {

// Captions that are states, as the window holds them (code page 936 from
// these UTF-8 literals).
const char *const kOpenPort = "打开串口";
const char *const kClosePort = "关闭串口";
const char *const kConnect = "连接";
const char *const kDisconnect = "断开";
const char *const kStart = "启动";
const char *const kStop = "停止";

AnsiString Text(const char *utf8) { return AnsiFromUtf8(utf8); }

} // namespace

// ---- Serial panel ----

SerialPanelState::SerialPanelState(TForm1 &form) : TComponent(&form), form_(form) {}

bool SerialPanelState::Closed() const { return form_.Button1->Caption() == Text(kOpenPort); }

void SerialPanelState::ShowOpen()
{
    form_.Shape1->SetBrushColor(clGreen);
    form_.Button1->SetCaption(Text(kClosePort));
}

void SerialPanelState::ShowClosed()
{
    form_.Shape1->SetBrushColor(clSilver);
    form_.Button1->SetCaption(Text(kOpenPort));
}

TComm &SerialPanelState::Port() { return *form_.Comm1; }
std::vector<TWinControl *> SerialPanelState::MenuHosts() { return {form_.ComboBox1, form_.ComboBox3}; }
TMemo &SerialPanelState::History() { return *form_.Memo1; }
QWidget *SerialPanelState::DialogParent() { return form_.Widget(); }
std::string SerialPanelState::PickedPortName() const { return std::string(form_.ComboBox1->Text()); }
void SerialPanelState::ShowDeviceAway() { form_.Shape1->SetBrushColor(clSilver); }
void SerialPanelState::ShowDeviceBack() { form_.Shape1->SetBrushColor(clGreen); }

// ---- Network panel ----

NetworkPanelState::NetworkPanelState(TForm1 &form) : TComponent(&form), form_(form) {}

NetworkMode NetworkPanelState::Mode() const { return NetworkMode(form_.ComboBox2->ItemIndex()); }

void NetworkPanelState::ShowModePicked()
{
    switch (Mode()) {
    case NetworkMode::Client:
        form_.Button4->SetCaption(Text(kConnect));
        break;
    case NetworkMode::Server:
        form_.Button4->SetCaption(Text(kStart));
        break;
    }
}

bool NetworkPanelState::ShowsConnect() const { return form_.Button4->Caption() == Text(kConnect); }
bool NetworkPanelState::ShowsStart() const { return form_.Button4->Caption() == Text(kStart); }

void NetworkPanelState::Show(const char *captionUtf8, bool lampOn, const AnsiString &status)
{
    form_.Button4->SetCaption(Text(captionUtf8));
    form_.Shape2->SetBrushColor(lampOn ? clGreen : clSilver);
    ShowStatus(status);
}

void NetworkPanelState::ShowConnected(const AnsiString &address)
{
    Show(kDisconnect, true, Text("已经连接到 ") + address);
}

void NetworkPanelState::ShowDisconnected(const AnsiString &address)
{
    Show(kConnect, false, Text("已经断开与 ") + address + Text(" 的连接。"));
}

void NetworkPanelState::ShowServerStarted() { ShowStatus(Text("服务已启动，等待连接...")); }

void NetworkPanelState::ShowServerStopped(const AnsiString &address)
{
    Show(kStart, false, Text("服务器断开与 ") + address + Text("连接。"));
}

void NetworkPanelState::ShowClientAccepted(const AnsiString &address)
{
    Show(kStop, true, Text("已经监听到客户端 ") + address);
}

void NetworkPanelState::ShowClientLeft() { Show(kStart, false, Text("服务器断开与客户端连接。")); }

void NetworkPanelState::ShowClientError() { ShowStatus(Text("与服务器端的连接发生错误！")); }

void NetworkPanelState::ShowServerClientError() { ShowStatus(Text("客户端的连接发生错误！")); }

TClientSocket &NetworkPanelState::Client() { return *form_.ClientSocket1; }
std::vector<TEdit *> NetworkPanelState::MenuFields() { return {form_.Edit1, form_.Edit2}; }
TButton &NetworkPanelState::MenuButton() { return *form_.Button4; }
TMemo &NetworkPanelState::History() { return *form_.Memo3; }

void NetworkPanelState::ShowReconnecting(const AnsiString &status) { Show(kDisconnect, false, status); }

void NetworkPanelState::ShowReconnectStopped(const AnsiString &status) { Show(kConnect, false, status); }

void NetworkPanelState::ShowStatus(const AnsiString &status) { form_.StatusBar1->Panels(0)->SetText(status); }
