// Logging every panel into a folder, the serial panel's side: each time the
// port is opened a new file "COM4-<date>-<time>.log" takes what Memo1
// receives until the port is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "compat/vcl/stdctrls.h"
#include "memo/tools/ui/memo_log.h"
#include "memo/tools/ui/receive_tools.h"
#include "memo/view/memo.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

constexpr int kCom4 = 3;

TEST(SerialSessionLog, EachOpeningOfThePortWritesAFileOfItsOwn)
{
    PtyPair pty;
    ComNameLink link("COM4", pty.slavePath());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto *form = new TForm1(Application);
    form->ComboBox1->SetItemIndex(kCom4);
    form->LogEveryPanelTo(folder.path().toStdString());
    MemoLog &log = ReceiveTools::Of(form->Memo1)->Log();

    const std::vector<std::string> sessions{"first\r\n", std::string("\x00\x01\xFE\xFF second", 11)};
    for (const std::string &data : sessions) {
        SCOPED_TRACE(data);
        EXPECT_FALSE(log.Logging());
        form->Memo1->Clear();
        form->Button1->Click(); // open
        ASSERT_EQ(form->Button1->Caption(), dctest::Gbk("关闭串口"));
        EXPECT_TRUE(log.SessionLogging());
        ASSERT_TRUE(pty.Send(data));
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return form->Memo1->Text().size() >= data.size(); }));
        form->Button1->Click(); // close
        EXPECT_FALSE(log.Logging());
    }
    delete form;

    const QStringList logs = QDir(folder.path()).entryList({"*.log"}, QDir::Files, QDir::Name);
    ASSERT_EQ(logs.size(), 2) << logs.join(' ').toStdString();
    std::vector<std::string> contents;
    for (const QString &name : logs) {
        EXPECT_TRUE(name.startsWith("COM4-")) << name.toStdString();
        QFile file(folder.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.push_back(file.readAll().toStdString());
    }
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected = sessions;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected);
}

} // namespace
