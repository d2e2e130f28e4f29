// Network panel: a TCP client of the host and port typed in, or a TCP server
// on port 8234 (ServerPort), picked with ComboBox2.  Button4's caption is the panel's
// state; the lamp and status panel 0 only show it.
#include "window/form1.h"
#include "window/panel_states.h"

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/comctrls.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "line/ui/network_reconnect.h"
#include "memo/view/memo.h"
#include "send/ui/send_tools.h"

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
    networkState_->ShowModePicked();
}

void TForm1::Button4Click(TObject *)
{
    if (reconnector_->OperatorPress())
        return;
    switch (networkState_->Mode()) {
    case NetworkMode::Client:
        if (!networkState_->ShowsConnect()) {
            // The disconnect handler writes caption, lamp and status.
            ClientSocket1->SetActive(false);
            return;
        }
        ClientSocket1->SetActive(false);
        ClientSocket1->SetHost(Edit1->Text());
        ClientSocket1->SetPort(StrToInt(Edit2->Text()));
        ClientSocket1->SetActive(true);
        return;
    case NetworkMode::Server:
        if (!networkState_->ShowsStart()) {
            ServerSocket1->SetActive(false);
            PanelSessionEnded(Memo3);
            // Read after the stop, so the address is always "".
            networkState_->ShowServerStopped(ServerSocket1->Socket()->RemoteAddress());
            return;
        }
        ServerSocket1->SetActive(false);
        ServerSocket1->SetPort(ServerPort);
        ServerSocket1->SetActive(true);
        PanelSessionStarted(Memo3);
        networkState_->ShowServerStarted();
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
    networkState_->ShowConnected(Socket->RemoteAddress());
    PanelSessionStarted(Memo3);
    reconnector_->Connected();
}

void TForm1::ClientSocket1Disconnect(TObject *, TCustomWinSocket *Socket)
{
    networkState_->ShowDisconnected(Socket->RemoteAddress());
    PanelSessionEnded(Memo3);
    reconnector_->Disconnected();
}

void TForm1::ClientSocket1Read(TObject *, TCustomWinSocket *Socket) { Memo3->AppendReceived(Socket->ReceiveText()); }

void TForm1::ClientSocket1Error(TObject *, TCustomWinSocket *, TErrorEvent &ErrorEvent, int &ErrorCode)
{
    networkState_->ShowClientError();
    ErrorCode = 0;
    reconnector_->Failed(ErrorEvent);
}

void TForm1::ServerSocket1ClientConnect(TObject *, TCustomWinSocket *Socket)
{
    networkState_->ShowClientAccepted(Socket->RemoteAddress());
}

void TForm1::ServerSocket1ClientDisconnect(TObject *, TCustomWinSocket *) { networkState_->ShowClientLeft(); }

void TForm1::ServerSocket1ClientRead(TObject *, TCustomWinSocket *Socket)
{
    Memo3->AppendReceived(Socket->ReceiveText());
}

void TForm1::ServerSocket1ClientError(TObject *, TCustomWinSocket *, TErrorEvent &, int &ErrorCode)
{
    networkState_->ShowServerClientError();
    ErrorCode = 0;
}
