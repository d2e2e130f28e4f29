// The command line's presets on a real window: the fields picked and the
// buttons pressed as the operator would, with a pseudo-terminal for the port
// and loopback peers for the network panel.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/command_line_presets.h"
#include "compat/comm/comm.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/stdctrls.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

using dctest::Gbk;
using dctest::ProcessEventsUntil;

class CommandLinePresets : public testing::Test {
protected:
    CommandLinePresets() : link("COM6", pty.slavePath())
    {
        // COM9 names a device that is not there, whatever this machine has.
        missingLink = link.root() + "/dualconsole/ports/COM9";
        symlink("/nonexistent-dc-port", missingLink.c_str());
        form = new TForm1(Application);
        form->ServerPort = serverPort.Port();
    }
    ~CommandLinePresets() override
    {
        delete form;
        unlink(missingLink.c_str());
    }

    PtyPair pty;
    ComNameLink link;
    std::string missingLink;
    nettest::RefusingPort serverPort;
    TForm1 *form = nullptr;
    dctest::BoxRecorder boxes;
};

TEST_F(CommandLinePresets, NoneLeaveTheWindowAsItStarts)
{
    ApplyCommandLine(form, CommandLine{});
    EXPECT_EQ(form->ComboBox1->ItemIndex(), 0);
    EXPECT_EQ(form->ComboBox3->ItemIndex(), 5);
    EXPECT_EQ(form->ComboBox2->ItemIndex(), 1);
    EXPECT_EQ(form->Button1->Caption(), Gbk("打开串口"));
    EXPECT_FALSE(form->ServerSocket1->Active());
}

TEST_F(CommandLinePresets, PortRateAndOpenOpenThatPortAtThatRate)
{
    CommandLine options;
    options.port = "COM6";
    options.baud = 57600;
    options.open = true;
    ApplyCommandLine(form, options);
    EXPECT_EQ(form->ComboBox1->Text(), "COM6");
    EXPECT_EQ(form->ComboBox3->Text(), "57600");
    EXPECT_EQ(form->Button1->Caption(), Gbk("关闭串口"));
    EXPECT_EQ(form->Comm1->CommName(), "COM6");
    EXPECT_EQ(form->Comm1->BaudRate(), 57600u);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CommandLinePresets, OpenOfAPortThatIsNotThereShowsThePanelsBox)
{
    CommandLine options;
    options.port = "COM9";
    options.open = true;
    ApplyCommandLine(form, options);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Gbk("未发现可用串口或被占用"));
    EXPECT_EQ(form->Button1->Caption(), Gbk("打开串口"));
}

TEST_F(CommandLinePresets, ConnectPicksClientModeFillsTheFieldsAndConnects)
{
    nettest::PeerListener listener;
    CommandLine options;
    options.connect = CommandLine::Endpoint{"127.0.0.1", listener.Port()};
    ApplyCommandLine(form, options);
    EXPECT_EQ(form->ComboBox2->ItemIndex(), 0);
    EXPECT_EQ(form->Edit1->Text(), "127.0.0.1");
    EXPECT_EQ(form->Edit2->Text(), std::to_string(listener.Port()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return form->Button4->Caption() == Gbk("断开"); }));
    EXPECT_TRUE(listener.Accept().Valid());
}

TEST_F(CommandLinePresets, ServerStartsTheServer)
{
    CommandLine options;
    options.server = true;
    ApplyCommandLine(form, options);
    EXPECT_EQ(form->ComboBox2->ItemIndex(), 1);
    EXPECT_TRUE(form->ServerSocket1->Active());
    EXPECT_EQ(form->ServerSocket1->Port(), serverPort.Port());
}

} // namespace
