// The receive memos' tools (menu items, shortcuts, find, save, log) on Memo1
// and Memo3, and logging every panel into a folder: a panel's session (the
// serial port open to close, the client connected to disconnected, the server
// started to stopped) writes one file of its own.
#include "window/form1.h"
#include "window/panel_states.h"

#include "compat/comm/comm.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/stdctrls.h"
#include "memo/tools/ui/memo_log.h"
#include "memo/tools/ui/receive_tools.h"
#include "memo/view/memo.h"

void TForm1::AttachReceiveTools()
{
    // Owned by the memos' widgets.
    new ReceiveTools(Memo1, [this] { return SerialLogStem(); });
    new ReceiveTools(Memo3, [this] { return NetworkLogStem(); });
}

// The port being used, or the one picked before it is opened.
std::string TForm1::SerialLogStem() const
{
    return Utf8FromAnsi(Comm1->ComHandle() ? Comm1->CommName() : ComboBox1->Text());
}

// "host_port" of the client, "server_8234" of the server.
std::string TForm1::NetworkLogStem() const
{
    if (networkState_->Mode() != NetworkMode::Client)
        return "server_" + std::to_string(ServerPort);
    if (!ClientSocket1->Host().empty())
        return Utf8FromAnsi(ClientSocket1->Host()) + "_" + std::to_string(ClientSocket1->Port());
    return Utf8FromAnsi(Edit1->Text()) + "_" + Utf8FromAnsi(Edit2->Text());
}

void TForm1::LogEveryPanelTo(const std::string &folder) { logFolder_ = folder; }

void TForm1::PanelSessionStarted(TMemo *memo)
{
    ReceiveTools *tools = ReceiveTools::Of(memo);
    if (!logFolder_.empty() && tools)
        tools->Log().StartSession(logFolder_, tools->LogStem());
}

void TForm1::PanelSessionEnded(TMemo *memo)
{
    if (ReceiveTools *tools = ReceiveTools::Of(memo))
        tools->Log().EndSession();
}
