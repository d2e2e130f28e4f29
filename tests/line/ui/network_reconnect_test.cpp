// The network panel's reconnect on a real window (offscreen) against a peer
// on 127.0.0.1 that closes and listens again on its port: off by default; on,
// a closed connection and failed attempts are tried again with a countdown in
// the status bar and marks in Memo3's history; the button, the menu switch
// and a change of mode stop it; the operator's own disconnect does not start it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSettings>

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/comctrls.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "line/ui/network_reconnect.h"
#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

using dctest::Gbk;
using dctest::ProcessEventsUntil;
using dctest::Utf8;
using history::MarkKind;
using nettest::PeerConnection;
using nettest::PeerListener;

namespace {

class NetworkReconnect_ : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole")).clear();
        form = new TForm1(Application);
        listener = std::make_unique<PeerListener>(port.Port());
    }
    void TearDown() override { delete form; }

    std::string Caption() const { return Utf8(form->Button4->Caption()); }
    std::string Status() const { return Utf8(form->StatusBar1->Panels(0)->Text()); }
    TColor Lamp() const { return form->Shape2->BrushColor(); }
    // The marks in Memo3's history, drawn in the view and no part of its text.
    std::vector<history::Mark> AllMarks() const { return form->Memo3->View()->Marks().Between(0, UINT64_MAX); }
    std::vector<MarkKind> Marks() const
    {
        std::vector<MarkKind> kinds;
        for (const history::Mark &m : AllMarks())
            kinds.push_back(m.kind);
        return kinds;
    }
    void TurnOn()
    {
        std::unique_ptr<QMenu> menu(form->Reconnector()->MakeMenu(nullptr));
        ASSERT_EQ(menu->actions().size(), 1);
        QAction *item = menu->actions()[0];
        EXPECT_EQ(item->text(), QString::fromUtf8("断线后自动重新连接"));
        EXPECT_FALSE(item->isChecked());
        item->trigger();
        ASSERT_TRUE(form->Reconnector()->On());
    }
    void PickClientMode()
    {
        form->ComboBox2->SetItemIndex(0);
        form->ComboBox2Change(form->ComboBox2);
    }
    // The operator connects the client to the peer's port; the peer takes it.
    PeerConnection Connect()
    {
        PickClientMode();
        form->Edit1->SetText("127.0.0.1");
        form->Edit2->SetText(AnsiString(std::to_string(port.Port())));
        form->Button4->Click();
        return AcceptClient();
    }
    PeerConnection AcceptClient()
    {
        PeerConnection peer;
        EXPECT_TRUE(ProcessEventsUntil([&] {
            if (!peer.Valid())
                peer = listener->Accept();
            return peer.Valid() && Caption() == "断开" && Lamp() == clGreen;
        }));
        return peer;
    }

    // Bound for the test's life, so that no other program takes the port
    // while the peer does not listen; connects to it are refused then.
    nettest::RefusingPort port;
    std::unique_ptr<PeerListener> listener;
    TForm1 *form = nullptr;
    dctest::BoxRecorder boxes;
};

TEST_F(NetworkReconnect_, OffTheServersCloseEndsTheConnectionAsBefore)
{
    PeerConnection peer = Connect();
    peer.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Caption() == "连接"; }));
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Status(), "已经断开与 127.0.0.1 的连接。");
    EXPECT_FALSE(form->Reconnector()->Active());
    EXPECT_TRUE(Marks().empty());
    EXPECT_TRUE(QSettings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole")).allKeys().isEmpty());
}

TEST_F(NetworkReconnect_, OnAServerThatClosesAndListensAgainIsReconnectedWithMarks)
{
    TurnOn();
    EXPECT_TRUE(
        QSettings(QStringLiteral("dualconsole"), QStringLiteral("dualconsole")).value("reopen/network").toBool());
    PeerConnection peer = Connect();
    peer.Send("first\r\n");
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Memo3->Text() == "first\r\n"; }));

    // The server goes away: the connection closes and nothing listens.
    listener.reset();
    peer.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Reconnector()->Active(); }));
    EXPECT_EQ(Status(), "连接断开，1 秒后重新连接…");
    EXPECT_EQ(Caption(), "断开") << "the button stops the reconnecting";
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_EQ(Marks(), std::vector<MarkKind>{MarkKind::ConnectionLost});
    EXPECT_EQ(AllMarks().back().offset, 7u);

    // The attempt after 1 s is refused; the next waits 2 s.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == "连接失败，2 秒后重新连接…"; })) << Status();
    EXPECT_EQ(form->Reconnector()->Schedule().Failures(), 2);

    // It listens again: the next attempt connects.
    listener = std::make_unique<PeerListener>(port.Port());
    PeerConnection again = AcceptClient();
    EXPECT_EQ(Status(), "已经连接到 127.0.0.1");
    EXPECT_FALSE(form->Reconnector()->Active());
    EXPECT_EQ(Marks(), (std::vector<MarkKind>{MarkKind::ConnectionLost, MarkKind::Reconnected}));
    again.Send("again");
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Memo3->Text() == "first\r\nagain"; }));
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(NetworkReconnect_, OnAFailedConnectIsTriedAgainAndTheButtonStopsIt)
{
    TurnOn();
    listener.reset();
    PickClientMode();
    form->Edit1->SetText("127.0.0.1");
    form->Edit2->SetText(AnsiString(std::to_string(port.Port())));
    form->Button4->Click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Status() == "连接失败，1 秒后重新连接…"; })) << Status();
    EXPECT_EQ(Caption(), "断开");
    EXPECT_TRUE(Marks().empty()) << "nothing was connected, so nothing was lost";

    form->Button4->Click();
    EXPECT_EQ(Status(), "已停止重新连接。");
    EXPECT_EQ(Caption(), "连接");
    EXPECT_EQ(Lamp(), clSilver);
    EXPECT_FALSE(form->Reconnector()->Active());

    // The next press connects as the operator's own, once more tried again.
    listener = std::make_unique<PeerListener>(port.Port());
    form->Button4->Click();
    PeerConnection peer = AcceptClient();
    EXPECT_TRUE(peer.Valid());
}

TEST_F(NetworkReconnect_, TheOperatorsDisconnectAndAModeChangeDoNotReconnect)
{
    TurnOn();
    PeerConnection peer = Connect();
    form->Button4->Click(); // "断开"
    EXPECT_EQ(Caption(), "连接");
    EXPECT_FALSE(form->Reconnector()->Active());
    EXPECT_EQ(Status(), "已经断开与 127.0.0.1 的连接。");

    // Waiting after a loss, then the mode changes to server.
    PeerConnection second = Connect();
    listener.reset();
    second.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Reconnector()->Active(); }));
    form->ComboBox2->SetItemIndex(1);
    form->ComboBox2Change(form->ComboBox2);
    EXPECT_FALSE(form->Reconnector()->Active());
    EXPECT_EQ(Caption(), "启动");
    EXPECT_EQ(Status(), "已停止重新连接。");
    EXPECT_EQ(Marks(), std::vector<MarkKind>{MarkKind::ConnectionLost});
}

TEST_F(NetworkReconnect_, TurningTheSwitchOffWhileWaitingStopsIt)
{
    TurnOn();
    PeerConnection peer = Connect();
    listener.reset();
    peer.Close();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Reconnector()->Active(); }));
    std::unique_ptr<QMenu> menu(form->Reconnector()->MakeMenu(nullptr));
    ASSERT_TRUE(menu->actions()[0]->isChecked());
    menu->actions()[0]->trigger();
    EXPECT_FALSE(form->Reconnector()->On());
    EXPECT_FALSE(form->Reconnector()->Active());
    EXPECT_EQ(Caption(), "连接");
}

TEST_F(NetworkReconnect_, AResetConnectionIsReconnected)
{
    TurnOn();
    PeerConnection peer = Connect();
    peer.Reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Reconnector()->Active() || Caption() == "连接"; }));
    PeerConnection again = AcceptClient();
    EXPECT_TRUE(again.Valid());
    EXPECT_EQ(Marks(), (std::vector<MarkKind>{MarkKind::ConnectionLost, MarkKind::Reconnected}));
}

} // namespace
