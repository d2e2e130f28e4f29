// Serial panel: open or close the port picked in ComboBox1 at the rate picked
// in ComboBox3, show every received byte in Memo1, send Memo2's text.
// Button1's caption is the panel's state; the lamp Shape1 only shows it
// (panel_states.h).
#include <cstdio>
#include <exception>

#include "compat/comm/comm.h"
#include "compat/comm/comm_diagnosis.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "line/ui/serial_port_tools.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "send/ui/send_tools.h"
#include "window/form1.h"
#include "window/panel_states.h"

namespace {

// Captions and box texts, as the window holds them (code page 936).
AnsiString Text(const char *utf8) { return AnsiFromUtf8(utf8); }

const char *const kNoUsablePort = "未发现可用串口或被占用";
const char *const kNotice = "提示";

} // namespace

void TForm1::CreateComm1()
{
    Comm1 = new TComm(this);
    Comm1->SetCommName("COM2");
    Comm1->SetBaudRate(9600);
    Comm1->SetParityCheck(false);
    Comm1->SetOutx_CtsFlow(false);
    Comm1->SetOutx_DsrFlow(false);
    Comm1->SetDtrControl(DtrEnable);
    Comm1->SetDsrSensitivity(false);
    Comm1->SetTxContinueOnXoff(false);
    Comm1->SetOutx_XonXoffFlow(false);
    Comm1->SetInx_XonXoffFlow(false);
    Comm1->SetReplaceWhenParityError(false);
    Comm1->SetIgnoreNullChar(false);
    Comm1->SetRtsControl(RtsEnable);
    Comm1->SetXonLimit(10);
    Comm1->SetXoffLimit(10);
    Comm1->SetByteSize(TByteSize::_8);
    Comm1->SetParity(TParity::None);
    Comm1->SetStopBits(TStopBits::_1);
    Comm1->SetXonChar(17);
    Comm1->SetXoffChar(19);
    Comm1->SetReplacedChar(0);
    Comm1->SetReadIntervalTimeout(10);
    Comm1->SetReadTotalTimeoutMultiplier(0);
    Comm1->SetReadTotalTimeoutConstant(0);
    Comm1->SetWriteTotalTimeoutMultiplier(0);
    Comm1->SetWriteTotalTimeoutConstant(0);
    Comm1->OnReceiveData = Bind(this, &TForm1::Comm1ReceiveData);
    // A lost device leaves a mark in the history (serial_port_tools.cpp).
    Comm1->OnRequestHangup = Bind(this, &TForm1::Comm1RequestHangup);
}

void TForm1::Button1Click(TObject *)
{
    portTools_->OperatorPress();
    if (serialState_->Closed()) {
        // Whatever fails here, the operator sees one box and the panel stays
        // closed; why it failed goes to standard error as one line.
        try {
            Comm1->SetCommName(ComboBox1->Text());
            Comm1->SetBaudRate(static_cast<DWORD>(StrToInt(ComboBox3->Text())));
            Comm1->OpenPort();
            serialState_->ShowOpen();
            PanelSessionStarted(Memo1);
        } catch (...) {
            std::fprintf(stderr, "%s\n", DescribeOpenFailure(Comm1->CommName(), std::current_exception()).c_str());
            Application->MessageBox(Text(kNoUsablePort), Text(kNotice), MB_OK);
        }
        return;
    }
    Comm1->ClosePort();
    PanelSessionEnded(Memo1);
    serialState_->ShowClosed();
}

void TForm1::Button2Click(TObject *)
{
    // Through SendData, at most 65535 bytes a call, whole and in order; a
    // refused call ends the send (send/core/serial_send_line.h).
    SerialSend->SendText(Memo2->Text());
}

void TForm1::Comm1ReceiveData(TObject *, void *Buffer, uint16_t BufferLength)
{
    // Each piece keeps the time the driver took it, not the time the window
    // got round to it.
    DWORD count = 0;
    const ReadArrival *arrivals = Comm1->ReceivedArrivals(count);
    if (count == 0) {
        Memo1->AppendReceived(static_cast<const char *>(Buffer), BufferLength);
        return;
    }
    history::ArrivalClock &clock = Memo1->View()->Clock();
    receivedPieces_.clear();
    for (DWORD i = 0; i < count; ++i)
        receivedPieces_.push_back({arrivals[i].count, clock.FromSteady(arrivals[i].steadyMs)});
    Memo1->AppendReceived(static_cast<const char *>(Buffer), BufferLength, receivedPieces_.data(),
                          receivedPieces_.size());
}

void TForm1::Comm1RequestHangup(TObject *) { portTools_->HangUp(); }
