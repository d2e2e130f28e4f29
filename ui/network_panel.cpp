// Network panel: a TCP client of the host and port typed in, or a TCP server
// on port 8234 (ServerPort), picked with ComboBox2.  Button4's caption is the panel's
// state; the lamp and status panel 0 only show it.
#include "ui/form1.h"

#include "platform/scktcomp/scktcomp.h"
#include "platform/vcl/codepage.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/memo.h"
#include "platform/vcl/stdctrls.h"
#include "ui/network_reconnect.h"
#include "ui/send_tools.h"

namespace {

constexpr int kClientMode = 0;
constexpr int kServerMode = 1;

// Captions and status texts, as the window holds them (code page 936).
AnsiString Text(const char *utf8) { return AnsiFromUtf8(utf8); }

const char *const kConnect = "连接";
const char *const kDisconnect = "断开";
const char *const kStart = "启动";
const char *const kStop = "停止";

} // namespace

void TForm1::CreateSocketComponents()
{
    ClientSocket1 = new TClientSocket(this);
    ClientSocket1->SetClientType(ctNonBlocking);
    ClientSocket1->SetPort(0);
    ClientSocket1->OnConnect = Bind(this, &TForm1::ClientSocket1Connect);
    ClientSocket1->OnDisconnect = Bind(this, &TForm1::ClientSocket1Disconnect);
    ClientSocket1->OnRead = Bind(this, &TForm1::ClientSocket1Read);
    ClientSocket1->OnError = Bind(this, &TForm1::ClientSocket1Error);

    ServerSocket1 = new TServerSocket(this);
    ServerSocket1->SetPort(0);
    ServerSocket1->SetServerType(stNonBlocking);
    ServerSocket1->OnClientConnect = Bind(this, &TForm1::ServerSocket1ClientConnect);
    ServerSocket1->OnClientDisconnect = Bind(this, &TForm1::ServerSocket1ClientDisconnect);
    ServerSocket1->OnClientRead = Bind(this, &TForm1::ServerSocket1ClientRead);
    ServerSocket1->OnClientError = Bind(this, &TForm1::ServerSocket1ClientError);
}

void TForm1::ComboBox2Change(TObject *)
{
    reconnector_->Stop();
    // A connected client's disconnect handler runs inside and writes
    // "连接"; the caption of the mode picked is written after it.
    ClientSocket1->SetActive(false);
    ServerSocket1->SetActive(false);
    PanelSessionEnded(Memo3);
    switch (ComboBox2->ItemIndex()) {
    case kClientMode:
        Button4->SetCaption(Text(kConnect));
        break;
    case kServerMode:
        Button4->SetCaption(Text(kStart));
        break;
    default:
        break;
    }
}

void TForm1::Button4Click(TObject *)
{
    if (reconnector_->OperatorPress())
        return;
    switch (ComboBox2->ItemIndex()) {
    case kClientMode:
        if (Button4->Caption() != Text(kConnect)) {
            // The disconnect handler writes caption, lamp and status.
            ClientSocket1->SetActive(false);
            return;
        }
        ClientSocket1->SetActive(false);
        ClientSocket1->SetHost(Edit1->Text());
        ClientSocket1->SetPort(StrToInt(Edit2->Text()));
        ClientSocket1->SetActive(true);
        return;
    case kServerMode:
        if (Button4->Caption() != Text(kStart)) {
            ServerSocket1->SetActive(false);
            PanelSessionEnded(Memo3);
            Button4->SetCaption(Text(kStart));
            Shape2->SetBrushColor(clSilver);
            // Read after the stop, so the address is always "".
            StatusBar1->Panels(0)->SetText(Text("服务器断开与 ") + ServerSocket1->Socket()->RemoteAddress() +
                                           Text("连接。"));
            return;
        }
        ServerSocket1->SetActive(false);
        ServerSocket1->SetPort(ServerPort);
        ServerSocket1->SetActive(true);
        PanelSessionStarted(Memo3);
        StatusBar1->Panels(0)->SetText(Text("服务已启动，等待连接..."));
        return;
    default:
        return;
    }
}

void TForm1::Button3Click(TObject *)
{
    // To the server, or to the oldest client only (send_tools_setup.cpp).
    NetworkSend->SendText(Memo4->Text());
}

void TForm1::ClientSocket1Connect(TObject *, TCustomWinSocket *Socket)
{
    Button4->SetCaption(Text(kDisconnect));
    Shape2->SetBrushColor(clGreen);
    StatusBar1->Panels(0)->SetText(Text("已经连接到 ") + Socket->RemoteAddress());
    PanelSessionStarted(Memo3);
    reconnector_->Connected();
}

void TForm1::ClientSocket1Disconnect(TObject *, TCustomWinSocket *Socket)
{
    Button4->SetCaption(Text(kConnect));
    Shape2->SetBrushColor(clSilver);
    StatusBar1->Panels(0)->SetText(Text("已经断开与 ") + Socket->RemoteAddress() + Text(" 的连接。"));
    PanelSessionEnded(Memo3);
    reconnector_->Disconnected();
}

void TForm1::ClientSocket1Read(TObject *, TCustomWinSocket *Socket) { Memo3->AppendReceived(Socket->ReceiveText()); }

void TForm1::ClientSocket1Error(TObject *, TCustomWinSocket *, TErrorEvent &ErrorEvent, int &ErrorCode)
{
    StatusBar1->Panels(0)->SetText(Text("与服务器端的连接发生错误！"));
    ErrorCode = 0;
    reconnector_->Failed(ErrorEvent);
}

void TForm1::ServerSocket1ClientConnect(TObject *, TCustomWinSocket *Socket)
{
    Button4->SetCaption(Text(kStop));
    Shape2->SetBrushColor(clGreen);
    StatusBar1->Panels(0)->SetText(Text("已经监听到客户端 ") + Socket->RemoteAddress());
}

void TForm1::ServerSocket1ClientDisconnect(TObject *, TCustomWinSocket *)
{
    Button4->SetCaption(Text(kStart));
    Shape2->SetBrushColor(clSilver);
    StatusBar1->Panels(0)->SetText(Text("服务器断开与客户端连接。"));
}

void TForm1::ServerSocket1ClientRead(TObject *, TCustomWinSocket *Socket)
{
    Memo3->AppendReceived(Socket->ReceiveText());
}

void TForm1::ServerSocket1ClientError(TObject *, TCustomWinSocket *, TErrorEvent &, int &ErrorCode)
{
    StatusBar1->Panels(0)->SetText(Text("客户端的连接发生错误！"));
    ErrorCode = 0;
}
