// Logging every panel into a folder, the network panel's side: each client
// connection and each server run writes one file of its own, named after the
// peer ("host_port") or the server's port and the time, holding exactly what
// Memo3 received in that session; an operator's own log is left alone.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/stdctrls.h"
#include "memo/tools/ui/memo_log.h"
#include "memo/tools/ui/receive_tools.h"
#include "memo/view/memo.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

using dctest::Gbk;
using dctest::ProcessEventsUntil;
using nettest::PeerConnection;
using nettest::PeerListener;
using nettest::RefusingPort;

namespace {

class SessionLog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        form = new TForm1(Application);
        form->ServerPort = serverPort.Port();
        form->LogEveryPanelTo(folder.path().toStdString());
    }
    void TearDown() override { delete form; }

    // The folder's log files, oldest name first.
    QStringList Logs() const { return QDir(folder.path()).entryList({"*.log"}, QDir::Files, QDir::Name); }
    std::string Content(const QString &name) const
    {
        QFile file(folder.path() + "/" + name);
        if (!file.open(QIODevice::ReadOnly))
            return "<unreadable>";
        return file.readAll().toStdString();
    }
    bool Connected() const { return form->Button4->Caption() == Gbk("断开"); }
    void PickMode(int index)
    {
        form->ComboBox2->SetItemIndex(index);
        form->ComboBox2Change(form->ComboBox2);
    }
    // Connects the client panel to listener, returning the panel's connection seen from the peer.
    PeerConnection ConnectClientTo(PeerListener &listener)
    {
        PickMode(0);
        form->Edit1->SetText("127.0.0.1");
        form->Edit2->SetText(std::to_string(listener.Port()));
        form->Button4->Click();
        PeerConnection peer;
        EXPECT_TRUE(ProcessEventsUntil([&] {
            if (!peer.Valid())
                peer = listener.Accept();
            return peer.Valid() && Connected();
        }));
        return peer;
    }
    bool Memo3Reaches(std::size_t size)
    {
        return ProcessEventsUntil([&] { return form->Memo3->Text().size() >= size; });
    }

    QTemporaryDir folder;
    RefusingPort serverPort;
    TForm1 *form = nullptr;
};

TEST_F(SessionLog, EachClientConnectionWritesAFileOfItsOwn)
{
    PeerListener listener;
    const std::regex name("127\\.0\\.0\\.1_" + std::to_string(listener.Port()) + "-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.log");
    ReceiveTools *tools = ReceiveTools::Of(form->Memo3);
    ASSERT_NE(tools, nullptr);

    for (const std::string &data : std::vector<std::string>{"first session\r\n", std::string("second\x00\xFF", 8)}) {
        SCOPED_TRACE(data);
        form->Memo3->Clear();
        PeerConnection peer = ConnectClientTo(listener);
        EXPECT_TRUE(tools->Log().SessionLogging());
        peer.Send(data);
        ASSERT_TRUE(Memo3Reaches(data.size()));
        form->Button4->Click(); // disconnect
        ASSERT_TRUE(ProcessEventsUntil([&] { return !Connected(); }));
        EXPECT_FALSE(tools->Log().Logging());
    }
    const QStringList logs = Logs();
    ASSERT_EQ(logs.size(), 2) << logs.join(' ').toStdString();
    for (const QString &log : logs)
        EXPECT_TRUE(std::regex_match(log.toStdString(), name)) << log.toStdString();
    // Names in order of time; two sessions within a second are told apart by a number.
    std::vector<std::string> contents{Content(logs[0]), Content(logs[1])};
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents[0], "first session\r\n");
    EXPECT_EQ(contents[1], std::string("second\x00\xFF", 8));
}

TEST_F(SessionLog, AServerRunWritesOneFileForAllItsClients)
{
    PickMode(1);
    form->Button4->Click(); // start
    ASSERT_TRUE(form->ServerSocket1->Active());
    PeerConnection a = PeerConnection::Connect(serverPort.Port());
    PeerConnection b = PeerConnection::Connect(serverPort.Port());
    ASSERT_TRUE(a.Valid() && b.Valid());
    a.Send("from a;");
    ASSERT_TRUE(Memo3Reaches(7));
    b.Send("from b;");
    ASSERT_TRUE(Memo3Reaches(14));
    form->Button4->Click(); // stop
    EXPECT_FALSE(ReceiveTools::Of(form->Memo3)->Log().Logging());

    const QStringList logs = Logs();
    ASSERT_EQ(logs.size(), 1) << logs.join(' ').toStdString();
    EXPECT_TRUE(logs[0].startsWith(QString("server_%1-").arg(serverPort.Port()))) << logs[0].toStdString();
    EXPECT_EQ(Content(logs[0]), "from a;from b;");
}

TEST_F(SessionLog, AnOperatorsOwnLogIsLeftAloneBySessions)
{
    MemoLog &log = ReceiveTools::Of(form->Memo3)->Log();
    const std::string own = folder.path().toStdString() + "/own.txt";
    ASSERT_TRUE(log.Start(own, false));
    PeerListener listener;
    PeerConnection peer = ConnectClientTo(listener);
    peer.Send("kept");
    ASSERT_TRUE(Memo3Reaches(4));
    form->Button4->Click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Connected(); }));
    EXPECT_TRUE(log.Logging());
    EXPECT_EQ(log.Path(), own);
    EXPECT_TRUE(Logs().isEmpty());
    log.Stop();
    QFile file(QString::fromStdString(own));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "kept");
}

TEST_F(SessionLog, WithoutAFolderNoSessionLogs)
{
    TForm1 *plain = new TForm1(Application);
    PeerListener listener;
    plain->ComboBox2->SetItemIndex(0);
    plain->ComboBox2Change(plain->ComboBox2);
    plain->Edit1->SetText("127.0.0.1");
    plain->Edit2->SetText(std::to_string(listener.Port()));
    plain->Button4->Click();
    ASSERT_TRUE(ProcessEventsUntil([&] { return plain->Button4->Caption() == Gbk("断开"); }));
    EXPECT_FALSE(ReceiveTools::Of(plain->Memo3)->Log().Logging());
    delete plain;
    EXPECT_TRUE(Logs().isEmpty());
}

} // namespace
