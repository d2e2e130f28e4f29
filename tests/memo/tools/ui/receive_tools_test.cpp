// The receive memo's tools as the operator reaches them: the menu's items
// after the text field's own, the shortcuts while the memo or its find bar
// has the focus, the hold the find bar puts on, "Save As…" in its three
// formats and its failures, and "Log to file…" with its failures.  The file
// dialogs are answered as an operator would: a type picked, a name given.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "compat/rtl/hex_text.h"
#include "memo/tools/ui/find_bar.h"
#include "memo/tools/ui/memo_log.h"
#include "memo/tools/ui/memo_window.h"
#include "memo/tools/ui/receive_tools.h"
#include "memo/tools/ui/save_run.h"
#include "tests/memo/view/memo_fixture.h"

namespace {

QString U8(const char *text) { return QString::fromUtf8(text); }

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The lines of a file with times, each "HH:MM:SS.mmm " and the line's bytes:
// the bytes with the times taken out.
std::string WithoutTimes(const std::string &text)
{
    static const std::regex time("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3} ");
    std::string bytes;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(std::regex_search(line, time)) << line;
        bytes += line.substr(13);
        start = end;
    }
    return bytes;
}

// The bytes of a hex save's rows: the hex column of each.
std::string FromHexRows(const std::string &text)
{
    std::string bytes;
    std::istringstream rows(text);
    std::string row;
    while (std::getline(rows, row)) {
        // "0000001F  48 65 6C ...    chars": the offset, two spaces, 16 columns of 3.
        const std::size_t first = row.find("  ");
        EXPECT_NE(first, std::string::npos) << row;
        const std::string columns = row.substr(first + 2, 16 * 3);
        const HexParse parse = ParseHexBytes(columns.data(), columns.size());
        EXPECT_EQ(parse.error, HexParse::None) << row;
        bytes += parse.bytes;
    }
    return bytes;
}

// A key pressed and released on w with the text the X server gives it: a
// control character for ctrl and a letter.
void Press(QWidget *w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QString text;
    if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        text = QChar(char16_t(key - Qt::Key_A + 1));
    else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        text = QChar(char16_t(key)).toLower();
    else if (key == Qt::Key_Escape)
        text = QChar(char16_t(27));
    QTest::sendKeyEvent(QTest::Press, w, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, w, key, text, modifiers);
}

class ReceiveToolsTest : public MemoTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The dialogs remember their folders; not in the machine's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path() + "/settings");
        Show();
        tools = new ReceiveTools(memo.get(), [] { return std::string("COM4"); });
        View()->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(View()->window()));
        View()->setFocus();
    }
    std::string Path(const char *name) const { return (folder.path() + "/" + name).toStdString(); }

    // Answers the next file dialog as the operator: picks the type-th file
    // type, types the name, and presses Save; an empty name cancels.
    void AnswerFileDialog(const std::string &path, int type, QString *title = nullptr)
    {
        auto *timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [=] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                timer->stop();
                timer->deleteLater();
                if (title)
                    *title = dialog->windowTitle();
                if (path.empty()) {
                    dialog->reject();
                    return;
                }
                dialog->selectNameFilter(dialog->nameFilters().value(type));
                dialog->selectFile(QString::fromStdString(path));
                static_cast<QDialog *>(dialog)->accept(); // as Save does
                return;
            }
        });
        timer->start();
    }
    void SaveAs(const std::string &path, int type, QString *title = nullptr)
    {
        AnswerFileDialog(path, type, title);
        tools->SaveAction()->trigger();
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return tools->RunningSave() == nullptr; }));
    }
    void LogTo(const std::string &path, int type)
    {
        AnswerFileDialog(path, type);
        tools->LogAction()->trigger();
    }
    // The items of the right-click menu, with "+" when checked.
    QStringList MenuItems()
    {
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto *menu = View()->findChild<QMenu *>();
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (!a->isSeparator())
                    seen << a->text().remove('&') + (a->isChecked() ? "+" : "");
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), View()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(View()->viewport(), &event);
        return seen;
    }

    QTemporaryDir folder;
    ReceiveTools *tools = nullptr; // the view's child
};

TEST_F(ReceiveToolsTest, TheMenuOffersTheToolsAfterTheTextFieldsOwnItems)
{
    EXPECT_EQ(ReceiveTools::Of(memo.get()), tools);
    EXPECT_EQ(MenuItems(),
              U8("撤消(U) 剪切(T) 复制(C) 粘贴(P) 删除 全选 保持视图 显示时间 十六进制 查找… 另存为… 记录到文件… "
                 "在新窗口中查看")
                  .split(' '));
    tools->TimesAction()->trigger();
    tools->HexAction()->trigger();
    EXPECT_EQ(MenuItems().mid(6),
              U8("保持视图 显示时间+ 十六进制+ 查找… 另存为… 记录到文件… 在新窗口中查看").split(' '));
    EXPECT_TRUE(View()->ShowTimes());
    EXPECT_TRUE(View()->HexView());
}

TEST_F(ReceiveToolsTest, ShortcutsToggleTheViewWhileTheMemoOrItsFindBarHasTheFocus)
{
    struct Key {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool (MemoView::*state)() const;
    } keys[] = {
        {"ctrl+T", Qt::Key_T, Qt::ControlModifier, &MemoView::ShowTimes},
        {"ctrl+H", Qt::Key_H, Qt::ControlModifier, &MemoView::HexView},
        {"Scroll Lock", Qt::Key_ScrollLock, Qt::NoModifier, &MemoView::HoldView},
    };
    for (const Key &k : keys) {
        SCOPED_TRACE(k.what);
        View()->setFocus();
        const bool before = (View()->*k.state)();
        Press(View(), k.key, k.modifiers);
        EXPECT_NE((View()->*k.state)(), before);
        Press(View(), k.key, k.modifiers);
        EXPECT_EQ((View()->*k.state)(), before);
    }

    Press(View(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(tools->Find().IsOpen());
    QWidget *field = tools->Find().TextField();
    EXPECT_TRUE(field->hasFocus());
    Press(field, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(View()->ShowTimes());
    Press(field, Qt::Key_Escape);
    EXPECT_FALSE(tools->Find().IsOpen());
    EXPECT_TRUE(View()->hasFocus());

    // Keys of the memo, not of the window: another widget with the focus takes them.
    QLineEdit other(View()->window() == View() ? nullptr : View()->window());
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    const bool times = View()->ShowTimes();
    Press(&other, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(View()->ShowTimes(), times);
}

TEST_F(ReceiveToolsTest, TheFindBarHoldsTheViewAndClosingPutsBackTheOperatorsSetting)
{
    for (const bool operatorHold : {false, true}) {
        SCOPED_TRACE(operatorHold);
        if (View()->HoldView() != operatorHold)
            tools->HoldAction()->trigger();
        tools->FindAction()->trigger();
        EXPECT_TRUE(View()->HoldView());
        EXPECT_TRUE(tools->HoldAction()->isChecked());
        tools->Find().Close();
        EXPECT_EQ(View()->HoldView(), operatorHold);
        EXPECT_EQ(tools->HoldAction()->isChecked(), operatorHold);
    }
    // Released while the bar is open: the operator's choice stands.
    tools->FindAction()->trigger();
    tools->HoldAction()->trigger();
    EXPECT_FALSE(View()->HoldView());
    tools->Find().Close();
    EXPECT_FALSE(View()->HoldView());
}

TEST_F(ReceiveToolsTest, SaveAsWritesRawTimesAndHexRowsOfTheWholeHistoryOrTheSelection)
{
    const std::string sent = std::string("Hello\r\nline two\r\n\x00\xFF\x81\x40 end", 25);
    Receive({sent.substr(0, 7), sent.substr(7, 10), sent.substr(17)});

    QString title;
    SaveAs(Path("raw.bin"), 0, &title);
    EXPECT_EQ(title, U8("另存为"));
    EXPECT_EQ(ReadFile(Path("raw.bin")), sent);
    SaveAs(Path("times.txt"), 1);
    EXPECT_EQ(WithoutTimes(ReadFile(Path("times.txt"))), sent);
    SaveAs(Path("hex.txt"), 2);
    EXPECT_EQ(FromHexRows(ReadFile(Path("hex.txt"))), sent);

    // A selection: only it, and the title says so.
    View()->SelectBytes(7, 15);
    SaveAs(Path("selection.bin"), 0, &title);
    EXPECT_EQ(title, U8("将选中内容另存为"));
    EXPECT_EQ(ReadFile(Path("selection.bin")), "line two");

    // Cancelling the dialog writes nothing.
    SaveAs("", 0);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(ReceiveToolsTest, ASaveThatFailsNamesTheFileAndTheReasonAndLeavesNothing)
{
    memo->AppendReceived(std::string("data"));
    std::ofstream(Path("plain")) << "a file";
    struct Case {
        const char *what;
        std::string path;
    } cases[] = {
        {"a folder under a file", Path("plain") + "/saved.txt"},
        // Not a folder under /proc: the dialog would go on watching it, and
        // reading /proc/kmsg to learn its type blocks.
        {"a folder that is not there", Path("missing") + "/saved.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dctest::BoxRecorder boxes;
        SaveAs(c.path, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const std::string text = dctest::Utf8(boxes.boxes[0].text);
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_NE(text.find("无法保存文件"), std::string::npos) << text;
        EXPECT_EQ(dctest::Utf8(boxes.boxes[0].caption), "另存为");
        EXPECT_FALSE(Exists(c.path));
    }
    EXPECT_EQ(ReadFile(Path("plain")), "a file");
}

TEST_F(ReceiveToolsTest, LogToFileWritesEachChunkAsItArrivesUntilUnticked)
{
    LogTo(Path("raw.log"), 0);
    ASSERT_TRUE(tools->Log().Logging());
    EXPECT_TRUE(tools->LogAction()->isChecked());
    // In the file before the memo shows it: painted in either view, or put
    // on the clipboard.
    memo->AppendReceived(std::string("one\r\n"));
    memo->View()->grab();
    EXPECT_EQ(ReadFile(Path("raw.log")), "one\r\n");
    memo->AppendReceived(std::string("two\x00", 4));
    memo->View()->Copy();
    EXPECT_EQ(ReadFile(Path("raw.log")), std::string("one\r\ntwo\x00", 9));
    memo->SetHexView(true);
    memo->AppendReceived(std::string("hex"));
    memo->View()->grab();
    EXPECT_EQ(ReadFile(Path("raw.log")), std::string("one\r\ntwo\x00hex", 12));
    memo->SetHexView(false);
    // Out of view nothing is painted: what comes still reaches the file soon.
    View()->hide();
    memo->AppendReceived(std::string("\r\n"));
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return ReadFile(Path("raw.log")).size() == 14; }))
        << ReadFile(Path("raw.log")).size() << " bytes";
    View()->show();

    tools->LogAction()->trigger(); // unticked: stops, no dialog
    EXPECT_FALSE(tools->Log().Logging());
    EXPECT_FALSE(tools->LogAction()->isChecked());
    memo->AppendReceived(std::string("three"));
    EXPECT_EQ(ReadFile(Path("raw.log")), std::string("one\r\ntwo\x00hex\r\n", 14));
    EXPECT_EQ(memo->Text(), std::string("one\r\ntwo\x00hex\r\nthree", 19));

    LogTo(Path("times.log"), 1);
    ASSERT_TRUE(tools->Log().Logging());
    memo->AppendReceived(std::string("a\r\nb\r\n"));
    tools->Log().Stop();
    EXPECT_EQ(WithoutTimes(ReadFile(Path("times.log"))), "a\r\nb\r\n");

    // The dialog cancelled: no log.
    LogTo("", 0);
    EXPECT_FALSE(tools->Log().Logging());
    EXPECT_FALSE(tools->LogAction()->isChecked());
}

TEST_F(ReceiveToolsTest, ALogThatFailsGivesOneBoxStopsAndTheMemoGoesOn)
{
    struct Case {
        const char *what;
        std::string path;
        std::function<void(const std::string &)> breakIt;
        const char *reason;
    } cases[] = {
        {"disk full", "/dev/full", [](const std::string &) {}, "写入记录文件失败"},
        {"the file removed", Path("removed.log"), [](const std::string &p) { unlink(p.c_str()); }, "写入记录文件失败"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        memo->Clear();
        dctest::BoxRecorder boxes;
        ASSERT_TRUE(tools->Log().Start(c.path, false));
        c.breakIt(c.path);
        memo->AppendReceived(std::string("first"));
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return !boxes.boxes.empty(); }));
        EXPECT_FALSE(tools->Log().Logging());
        EXPECT_FALSE(tools->LogAction()->isChecked());
        memo->AppendReceived(std::string(" second"));
        dctest::ProcessPendingEvents();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const std::string text = dctest::Utf8(boxes.boxes[0].text);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_EQ(memo->Text(), "first second");
    }

    // A file that cannot be made: the box at once, no log.
    dctest::BoxRecorder boxes;
    EXPECT_FALSE(tools->Log().Start("/proc/dc-no-log-here/x.log", false));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(dctest::Utf8(boxes.boxes[0].text).find("无法创建记录文件"), std::string::npos);
    EXPECT_FALSE(tools->Log().Logging());
}

TEST(LogFileName, NamesTheSourceAndTheLocalTimeSafely)
{
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    EXPECT_EQ(LogFileName("COM4", t), "COM4-20240305-070809.log");
    const std::string risky = LogFileName("../etc/x", t);
    EXPECT_EQ(risky.find('/'), std::string::npos) << risky;
    EXPECT_NE(risky.front(), '.') << risky;
}

} // namespace

// The history in a window of its own: the same document, so what arrives shows
// there too and an edit there is an edit of the memo's history; its own hold,
// times and hex view; the memo's log; closing it leaves the memo as it was and
// the next window opens where this one was.
TEST_F(ReceiveToolsTest, TheLargerWindowShowsTheSameHistoryAndItsClosingChangesNothing)
{
    Receive({"first line\r\n"});
    Press(View(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    MemoWindow *window = tools->LargeView();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(tools->LargeViewAction()->text(), U8("在新窗口中查看"));
    EXPECT_EQ(window->Tools()->LargeViewAction(), nullptr) << "no window of the window";
    MemoView *large = window->View();
    EXPECT_TRUE(window->windowTitle().contains("COM4"));

    Receive({"second line"});
    large->Refresh();
    EXPECT_EQ(large->ShownText(), QStringLiteral("first line\nsecond line"));
    // Both follow the end.
    EXPECT_EQ(large->SelLength(), uint64_t(memo->GetTextLen()));

    // Its views are its own: the memo's stay as they were.
    window->Tools()->HexAction()->trigger();
    EXPECT_TRUE(large->HexView());
    EXPECT_FALSE(View()->HexView());
    window->Tools()->HexAction()->trigger();

    // An edit there is an edit of the memo's history.
    large->setFocus();
    large->SetSelStart(0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral(">> "));
    QCoreApplication::sendEvent(large, &commit);
    EXPECT_EQ(memo->Text(), ">> first line\r\nsecond line");

    // The memo's log, whichever window starts it.
    LogTo(Path("both.log"), 0);
    EXPECT_TRUE(tools->Log().Logging());
    EXPECT_TRUE(window->Tools()->LogAction()->isChecked());
    tools->Log().Stop();
    EXPECT_FALSE(window->Tools()->LogAction()->isChecked());

    window->resize(720, 480);
    window->close();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return tools->LargeView() == nullptr; }));
    EXPECT_EQ(memo->Text(), ">> first line\r\nsecond line");
    Receive({" more"});
    EXPECT_EQ(memo->Text(), ">> first line\r\nsecond line more");

    tools->LargeViewAction()->trigger();
    ASSERT_NE(tools->LargeView(), nullptr);
    EXPECT_EQ(tools->LargeView()->size(), QSize(720, 480));
    tools->LargeView()->close();
}
