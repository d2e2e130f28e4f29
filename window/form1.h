// The main window: two independent panels, serial on the left, network on the right.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/vcl/forms.h"
#include "memo/view/memo.h"

class TShape;
class TButton;
class TComboBox;
class TGroupBox;
class TMemo;
class TEdit;
class TStatusBar;
class TComm;
class TClientSocket;
class TServerSocket;
class TCustomWinSocket;
class TXPManifest;
class TIdIPWatch;
class SendTools;
class SerialPortTools;
class NetworkReconnect;
class SerialPanelState;
class NetworkPanelState;
enum TErrorEvent : int;

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent *owner);

    // Controls, in creation order.
    TShape *Shape1 = nullptr;       // serial lamp
    TShape *Shape2 = nullptr;       // network lamp
    TButton *Button1 = nullptr;     // serial open / close
    TComboBox *ComboBox1 = nullptr; // port name
    TComboBox *ComboBox3 = nullptr; // baud rate
    TGroupBox *GroupBox1 = nullptr; // serial receive area
    TMemo *Memo1 = nullptr;         // serial receive memo
    TButton *Button5 = nullptr;     // serial clear (Tag 1)
    TGroupBox *GroupBox2 = nullptr; // serial send area
    TMemo *Memo2 = nullptr;         // serial send memo
    TButton *Button2 = nullptr;     // serial send
    TGroupBox *GroupBox3 = nullptr; // network receive area
    TMemo *Memo3 = nullptr;         // network receive memo
    TButton *Button6 = nullptr;     // network clear (Tag 2)
    TGroupBox *GroupBox4 = nullptr; // network send area
    TMemo *Memo4 = nullptr;         // network send memo
    TButton *Button3 = nullptr;     // network send
    TEdit *Edit1 = nullptr;         // host
    TEdit *Edit2 = nullptr;         // port
    TButton *Button4 = nullptr;     // network connect / start
    TStatusBar *StatusBar1 = nullptr;
    TComboBox *ComboBox2 = nullptr; // network mode

    // Non-visual components, in creation order.
    TComm *Comm1 = nullptr;
    TClientSocket *ClientSocket1 = nullptr;
    TServerSocket *ServerSocket1 = nullptr;
    TXPManifest *XPManifest1 = nullptr;
    TIdIPWatch *IdIPWatch1 = nullptr;

    // Each panel's send tools (send_tools.h): options, file and repeated
    // sends, reached from the send memo's right-click menu.
    SendTools *SerialSend = nullptr;
    SendTools *NetworkSend = nullptr;

    // The port the server listens on at every start; only tests change it,
    // so that they need not hold the fixed port.
    int ServerPort = 8234;

    // The window (form1.cpp).
    void FormCreate(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &Action);
    void Button5Click(TObject *Sender);

    // Serial panel (serial_panel.cpp).
    void Button1Click(TObject *Sender);
    void Button2Click(TObject *Sender);
    void Comm1ReceiveData(TObject *Sender, void *Buffer, uint16_t BufferLength);
    void Comm1RequestHangup(TObject *Sender);

    // Network panel (network_panel.cpp).
    void ComboBox2Change(TObject *Sender);
    void Button4Click(TObject *Sender);
    void Button3Click(TObject *Sender);
    void ClientSocket1Connect(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Disconnect(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Read(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Error(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent &ErrorEvent, int &ErrorCode);
    void ServerSocket1ClientConnect(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientDisconnect(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientRead(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientError(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent &ErrorEvent, int &ErrorCode);

    // The panels' states: captions, lamps and status texts (panel_states.h).
    SerialPanelState &SerialState() const { return *serialState_; }
    NetworkPanelState &NetworkState() const { return *networkState_; }

    // The panels' opt-in tools: port settings and reopening (serial), reconnecting (network).
    SerialPortTools *PortTools() const { return portTools_; }
    NetworkReconnect *Reconnector() const { return reconnector_; }

    // Receive memos' tools (receive_memo_tools.cpp): from now on every panel
    // logs into folder, one file per port or connection session, from the
    // session's first received byte.
    void LogEveryPanelTo(const std::string &folder);

private:
    void CreateControls();         // form1.cpp
    void CreateComm1();            // serial_panel.cpp: Comm1 with its stored settings
    void CreateSocketComponents(); // network_panel.cpp: ClientSocket1, ServerSocket1
    void CreateSendTools();        // send_tools_setup.cpp: SerialSend, NetworkSend

    SerialPanelState *serialState_ = nullptr;
    NetworkPanelState *networkState_ = nullptr;
    SerialPortTools *portTools_ = nullptr;
    NetworkReconnect *reconnector_ = nullptr;

    // receive_memo_tools.cpp: the menus and shortcuts of Memo1 and Memo3, and
    // the sessions the panels report for logging every panel.
    void AttachReceiveTools();
    void PanelSessionStarted(TMemo *memo);
    void PanelSessionEnded(TMemo *memo);
    std::string SerialLogStem() const;
    std::string NetworkLogStem() const;
    std::string logFolder_;
    // The pieces of the chunk in hand, reused from chunk to chunk.
    std::vector<history::ArrivalPiece> receivedPieces_;
};

extern TForm1 *Form1;
