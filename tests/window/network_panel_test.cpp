// The network panel's handlers on a real window (offscreen) against real
// peers on 127.0.0.1: captions, lamp and status texts of every transition
// that matters, what reaches Memo3 and the peers, and the failure boxes.
// The server listens on a port the test reserves, not on the program's 8234,
// so that nothing depends on that port being free.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/comctrls.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

using dctest::Gbk;
using dctest::ProcessEventsUntil;
using dctest::Utf8;
using nettest::PeerConnection;
using nettest::PeerListener;

namespace {

class NetworkPanel : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm1(Application);
        ASSERT_EQ(form->ServerPort, 8234); // what the program listens on
        form->ServerPort = serverPort.Port();
    }
    void TearDown() override { delete form; }

    std::string Caption() const { return Utf8(form->Button4->Caption()); }
    std::string Status() const { return Utf8(form->StatusBar1->Panels(0)->Text()); }
    TColor Lamp() const { return form->Shape2->BrushColor(); }
    AnsiString Received() const { return form->Memo3->Text(); }

    // The operator picks an item of the mode list.
    void PickMode(int index)
    {
        form->ComboBox2->SetItemIndex(index);
        form->ComboBox2Change(form->ComboBox2);
    }
    void StartServer()
    {
        form->Button4->Click();
        ASSERT_TRUE(form->ServerSocket1->Active());
    }
    // A peer that connects to the panel's server, once the panel has seen it.
    PeerConnection JoinServer()
    {
        const int before = form->ServerSocket1->Socket()->ActiveConnections();
        PeerConnection peer = PeerConnection::Connect(serverPort.Port());
        EXPECT_TRUE(peer.Valid());
        EXPECT_TRUE(ProcessEventsUntil([&] { return form->ServerSocket1->Socket()->ActiveConnections() > before; }));
        return peer;
    }
    void ConnectClient(const AnsiString &host, const AnsiString &port)
    {
        PickMode(0);
        form->Edit1->SetText(host);
        form->Edit2->SetText(port);
        form->Button4->Click();
    }
    bool WaitForMemo(size_t size)
    {
        return ProcessEventsUntil([&] { return Received().size() >= size; });
    }
    static bool WaitForBytes(PeerConnection &peer, size_t size)
    {
        return ProcessEventsUntil([&] {
            peer.Poll();
            return peer.Received().size() >= size;
        });
    }
    static bool WaitForClose(PeerConnection &peer)
    {
        return ProcessEventsUntil([&] {
            peer.Poll();
            return peer.PeerClosed();
        });
    }

    // Bound, not listening, for the fixture's life: no other program takes
    // the port, while the server (SO_REUSEADDR) can still listen on it.
    nettest::RefusingPort serverPort;
    TForm1 *form = nullptr;
    dctest::BoxRecorder boxes;
};

TEST_F(NetworkPanel, ServerStartsWaitingAndServesTwoClients)
{
    ASSERT_EQ(form->ComboBox2->ItemIndex(), 1);
    StartServer();
    EXPECT_EQ(Status(), "服务已启动，等待连接...");
    EXPECT_EQ(Caption(), "启动");
    EXPECT_EQ(Lamp(), clSilver);

    PeerConnection first = JoinServer();
    EXPECT_EQ(Caption(), "停止");
    EXPECT_EQ(Lamp(), clGreen);
    EXPECT_EQ(Status(), "已经监听到客户端 127.0.0.1");
    PeerConnection second = JoinServer();

    // Every byte value reaches Memo3, in order of arrival, from either client.
    std::string bytes;
    for (int i = 1; i < 256; ++i)
        bytes += static_cast<char>(i);
    first.Send("first:" + bytes);
    ASSERT_TRUE(WaitForMemo(6 + bytes.size()));
    second.Send("second\r\n");
    ASSERT_TRUE(WaitForMemo(6 + bytes.size() + 8));
    EXPECT_TRUE(Received() == "first:" + bytes + "second\r\n");

    // Button3 sends Memo4's text, CR LF included, to the oldest client only.
    form->Memo4->SetText(Gbk("你好 panel\r\n"));
    form->Button3->Click();
    ASSERT_TRUE(WaitForBytes(first, Gbk("你好 panel\r\n").size()));
    dctest::ProcessPendingEvents();
    second.Poll();
    EXPECT_TRUE(first.Received() == Gbk("你好 panel\r\n"));
    EXPECT_EQ(second.Received(), "");
    EXPECT_TRUE(boxes.errors.empty());

    // The first leaves: the panel says so although the second is still there.
    first.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "启动"; }));
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "服务器断开与客户端连接。");
    form->Button3->Click();
    ASSERT_TRUE(WaitForBytes(second, Gbk("你好 panel\r\n").size()));
    second.Send("more");
    ASSERT_TRUE(WaitForMemo(6 + bytes.size() + 8 + 4));

    // "启动" again restarts: the second is dropped without a text.
    form->Button4->Click();
    ASSERT_TRUE(WaitForClose(second));
    EXPECT_EQ(Status(), "服务已启动，等待连接...");
    EXPECT_EQ(form->ServerSocket1->Socket()->ActiveConnections(), 0);
    EXPECT_TRUE(form->ServerSocket1->Active());
}

TEST_F(NetworkPanel, StopDropsClientsAndShowsTheEmptyAddress)
{
    StartServer();
    PeerConnection peer = JoinServer();
    form->Button4->Click(); // "停止"
    EXPECT_EQ(Caption(), "启动");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "服务器断开与 连接。");
    EXPECT_FALSE(form->ServerSocket1->Active());
    ASSERT_TRUE(WaitForClose(peer));
    dctest::ProcessPendingEvents();
    EXPECT_EQ(Status(), "服务器断开与 连接。");
}

TEST_F(NetworkPanel, SendWithoutAClientShowsTheListIndexError)
{
    for (const char *text : {"line\r\n", ""}) {
        SCOPED_TRACE(text);
        boxes.errors.clear();
        form->Memo4->SetText(text);
        form->Button3->Click(); // server stopped
        StartServer();
        form->Button3->Click(); // listening, nobody connected
        EXPECT_EQ(boxes.errors,
                  (std::vector<AnsiString>{"List index out of bounds (0)", "List index out of bounds (0)"}));
        EXPECT_EQ(Status(), "服务已启动，等待连接...");
    }
}

TEST_F(NetworkPanel, PortHeldByAnotherSocketFailsTheStart)
{
    PeerListener holder(serverPort.Port());
    form->Button4->Click();
    EXPECT_EQ(boxes.errors,
              std::vector<AnsiString>{"Windows socket error: Address already in use (98), on API 'bind'"});
    EXPECT_FALSE(form->ServerSocket1->Active());
    EXPECT_EQ(Caption(), "启动");
    EXPECT_EQ(Status(), "");
}

TEST_F(NetworkPanel, ClientConnectsExchangesAndSeesThePeerClose)
{
    PeerListener listener;
    ConnectClient("127.0.0.1", std::to_string(listener.Port()));
    EXPECT_EQ(Caption(), "连接"); // the attempt's events decide
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "断开"; }));
    EXPECT_EQ(Lamp(), clGreen);
    EXPECT_EQ(Status(), "已经连接到 127.0.0.1");
    PeerConnection peer = listener.Accept();

    peer.Send(std::string("with\0zero\r\n", 11));
    ASSERT_TRUE(WaitForMemo(11));
    EXPECT_TRUE(Received() == std::string("with\0zero\r\n", 11));
    form->Button3->Click();
    ASSERT_TRUE(WaitForBytes(peer, form->Memo4->Text().size()));
    EXPECT_EQ(peer.Received(), form->Memo4->Text());
    EXPECT_EQ(peer.Received().substr(peer.Received().size() - 2), "\r\n");

    peer.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "连接"; }));
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "已经断开与 127.0.0.1 的连接。");
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(NetworkPanel, ClientButtonWhileConnectedDisconnects)
{
    PeerListener listener;
    ConnectClient("127.0.0.1", std::to_string(listener.Port()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "断开"; }));
    PeerConnection peer = listener.Accept();
    form->Button4->Click();
    EXPECT_EQ(Caption(), "连接");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "已经断开与 127.0.0.1 的连接。");
    ASSERT_TRUE(WaitForClose(peer));
    // Not connected: a send shows and sends nothing.
    form->Button3->Click();
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(NetworkPanel, RefusedConnectionShowsTheErrorTextOnly)
{
    nettest::RefusingPort refusing;
    form->Shape2->SetBrushColor(clGreen); // the lamp must keep whatever it shows
    ConnectClient("127.0.0.1", std::to_string(refusing.Port()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Status().empty(); }));
    dctest::ProcessPendingEvents();
    EXPECT_EQ(Status(), "与服务器端的连接发生错误！");
    EXPECT_EQ(Caption(), "连接");
    EXPECT_EQ(Lamp(), clGreen);
    EXPECT_TRUE(boxes.errors.empty());
    EXPECT_FALSE(form->ClientSocket1->Active());
}

TEST_F(NetworkPanel, EmptyHostEndsWithTheDisconnectTextWithoutAddress)
{
    form->Shape2->SetBrushColor(clGreen);
    ConnectClient("", "8234");
    EXPECT_EQ(Status(), "已经断开与  的连接。");
    EXPECT_EQ(Caption(), "连接");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(NetworkPanel, PortFieldIsConvertedOrRefused)
{
    PeerListener listener;
    const std::string port = std::to_string(listener.Port());
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", listener.Port());
    struct Case {
        std::string field;
        bool connects;
    };
    const Case cases[] = {
        {"abc", false},
        {port + " ", false},
        {"", false},
        {"99999999999", false},
        {" " + port, true},
        {"+" + port, true},
        {std::string("$") + hex, true},
        {std::string("0x") + hex, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("port field '" + c.field + "'");
        boxes.errors.clear();
        form->StatusBar1->Panels(0)->SetText("");
        ConnectClient("127.0.0.1", c.field);
        if (c.connects) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "断开"; }));
            EXPECT_TRUE(boxes.errors.empty());
            PeerConnection peer = listener.Accept();
            EXPECT_TRUE(peer.Valid());
            form->Button4->Click();
        } else {
            EXPECT_EQ(boxes.errors, std::vector<AnsiString>{"'" + c.field + "' is not a valid integer value"});
            EXPECT_EQ(form->ClientSocket1->Host(), "127.0.0.1"); // set before the conversion failed
            EXPECT_FALSE(form->ClientSocket1->Active());
            dctest::ProcessPendingEvents();
            EXPECT_EQ(Caption(), "连接");
            EXPECT_EQ(Status(), "");
            EXPECT_FALSE(listener.Accept().Valid());
        }
    }
}

TEST_F(NetworkPanel, ResetIsReportedAndTheNextSendDisconnects)
{
    PeerListener listener;
    ConnectClient("127.0.0.1", std::to_string(listener.Port()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "断开"; }));
    listener.Accept().Reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == "与服务器端的连接发生错误！"; }));
    EXPECT_EQ(Caption(), "断开");
    EXPECT_EQ(Lamp(), clGreen);
    form->Button3->Click();
    EXPECT_EQ(Caption(), "连接");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "已经断开与 127.0.0.1 的连接。");
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(NetworkPanel, ServerReportsAResetClientAndDropsItOnTheNextSend)
{
    StartServer();
    PeerConnection peer = JoinServer();
    peer.Reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == "客户端的连接发生错误！"; }));
    EXPECT_EQ(Caption(), "停止");
    EXPECT_EQ(Lamp(), clGreen);
    form->Button3->Click();
    EXPECT_EQ(Caption(), "启动");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "服务器断开与客户端连接。");
    EXPECT_EQ(form->ServerSocket1->Socket()->ActiveConnections(), 0);
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(NetworkPanel, ModeChangeDeactivatesBothComponents)
{
    // Client connected -> server mode: the disconnect text with the address.
    PeerListener listener;
    ConnectClient("127.0.0.1", std::to_string(listener.Port()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "断开"; }));
    PeerConnection peer = listener.Accept();
    PickMode(1);
    EXPECT_EQ(Caption(), "启动");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "已经断开与 127.0.0.1 的连接。");
    ASSERT_TRUE(WaitForClose(peer));

    // Server with a client -> client mode: dropped without a text; the lamp
    // and the status keep what they showed.
    StartServer();
    PeerConnection client = JoinServer();
    PickMode(0);
    EXPECT_EQ(Caption(), "连接");
    EXPECT_EQ(Lamp(), clGreen);
    EXPECT_EQ(Status(), "已经监听到客户端 127.0.0.1");
    EXPECT_FALSE(form->ServerSocket1->Active());
    ASSERT_TRUE(WaitForClose(client));
}

TEST_F(NetworkPanel, AttemptOutlivesASwitchToServerModeUntilTheWindowCloses)
{
    PeerListener listener;
    ConnectClient("127.0.0.1", std::to_string(listener.Port()));
    PickMode(1); // the attempt goes on
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "断开"; }));
    EXPECT_EQ(Status(), "已经连接到 127.0.0.1");
    PeerConnection peer = listener.Accept();

    form->Button4->Click(); // the server's stop branch; the client stays
    EXPECT_EQ(Caption(), "启动");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "服务器断开与 连接。");
    peer.Send("still connected");
    ASSERT_TRUE(WaitForMemo(15));

    TCloseAction action = caHide;
    form->FormClose(form, action);
    EXPECT_EQ(Status(), "已经断开与 127.0.0.1 的连接。");
    EXPECT_FALSE(form->ClientSocket1->Active());
    ASSERT_TRUE(WaitForClose(peer));
}

TEST_F(NetworkPanel, ClosingTheWindowStopsTheServer)
{
    StartServer();
    PeerConnection peer = JoinServer();
    TCloseAction action = caHide;
    form->FormClose(form, action);
    EXPECT_FALSE(form->ServerSocket1->Active());
    ASSERT_TRUE(WaitForClose(peer));
    EXPECT_FALSE(PeerConnection::Connect(serverPort.Port()).Valid());
}

} // namespace
