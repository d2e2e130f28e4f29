// The find bar on a receive memo: where a search goes on from, the wrap and
// miss messages, text, Chinese, hex and case, bad hex, progress and Esc while a
// search runs, and how opening and closing leave the memo.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "memo/tools/ui/find_bar.h"
#include "tests/memo/view/memo_fixture.h"

namespace {

QString U8(const char *text) { return QString::fromUtf8(text); }

// A search the test ends when it likes: never done until cancelled.
class HeldJob : public FindJob {
public:
    explicit HeldJob(std::atomic<int> &live) : live_(live) { ++live_; }
    ~HeldJob() override { --live_; }
    void Cancel() override { cancelled_ = true; }
    bool Done() const override { return cancelled_; }
    double Progress() const override { return 0.25; }
    history::TextSearch::Result GetResult() const override
    {
        history::TextSearch::Result r;
        r.cancelled = true;
        return r;
    }

private:
    std::atomic<int> &live_;
    bool cancelled_ = false;
};

class FindBarTest : public MemoTest {
protected:
    void SetUp() override
    {
        Show();
        bar = new FindBar(View());
    }
    // Types text into the bar and finds, waiting for the answer.
    void Find(const char *text, bool backward = false)
    {
        bar->TextField()->setText(U8(text));
        bar->Find(backward);
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return !bar->Searching(); }));
    }
    uint64_t SelBegin() { return std::min(View()->AnchorOffset(), View()->CaretOffset()); }
    uint64_t SelEnd() { return std::max(View()->AnchorOffset(), View()->CaretOffset()); }
    QString Status() { return bar->Status(); }

    FindBar *bar = nullptr; // the view's child
};

TEST_F(FindBarTest, FindsOnFromTheMatchAndSaysWhenItWraps)
{
    Receive({"abc-", "abc-ab", "c"}); // a match across two chunks
    bar->Open();
    // Right after an append the whole text is selected: the search starts at the top.
    struct Step {
        bool backward;
        uint64_t at;
        const char *status;
    } steps[] = {
        {false, 0, "已找到"},
        {false, 4, "已找到"},
        {false, 8, "已找到"},
        {false, 0, "已到末尾，从开头继续"},
        {true, 8, "已到开头，从末尾继续"},
        {true, 4, "已找到"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.at);
        Find("abc", s.backward);
        EXPECT_EQ(SelBegin(), s.at);
        EXPECT_EQ(SelEnd(), s.at + 3);
        EXPECT_EQ(Status(), U8(s.status));
    }
}

TEST_F(FindBarTest, ChineseHexAndCase)
{
    memo->AppendReceived(std::string("ID=\x55\xAA\r\nHello \xC4\xE3\xBA\xC3 hello"));
    bar->Open();

    Find("你好");
    EXPECT_EQ(SelBegin(), 13u);
    EXPECT_EQ(SelEnd(), 17u);

    bar->HexBox()->setChecked(true);
    Find("aa 0d0A");
    EXPECT_EQ(SelBegin(), 4u);
    EXPECT_EQ(SelEnd(), 7u);
    bar->HexBox()->setChecked(false);

    // Without "match case" the Latin letters match either case.
    View()->SetSelStart(0);
    Find("HELLO");
    EXPECT_EQ(SelBegin(), 7u);
    Find("HELLO");
    EXPECT_EQ(SelBegin(), 18u);
    bar->CaseBox()->setChecked(true);
    View()->SetSelStart(0);
    Find("hello");
    EXPECT_EQ(SelBegin(), 18u);
    EXPECT_EQ(Status(), U8("已找到"));
}

TEST_F(FindBarTest, AMissAndBadHexAreSaidInTheBarAndLeaveTheSelection)
{
    std::atomic<int> started{0}, live{0};
    memo->AppendReceived(std::string("no such thing here"));
    bar->Open();
    View()->SelectBytes(3, 7);

    Find("absent");
    EXPECT_EQ(Status(), U8("未找到"));
    EXPECT_EQ(SelBegin(), 3u);
    EXPECT_EQ(SelEnd(), 7u);

    // Bad hex starts no search at all.
    bar->SetJobStarter([&](history::TextSearch::Request) -> std::unique_ptr<FindJob> {
        ++started;
        return std::make_unique<HeldJob>(live);
    });
    bar->HexBox()->setChecked(true);
    bar->TextField()->setText("6E 6");
    bar->Find(false);
    EXPECT_EQ(Status(), U8("第 4 个字符处数字不成对"));
    EXPECT_FALSE(bar->Searching());
    EXPECT_EQ(started.load(), 0);
    EXPECT_EQ(SelBegin(), 3u);
    EXPECT_EQ(SelEnd(), 7u);
}

TEST_F(FindBarTest, ProgressShowsWhileASearchRunsEscCancelsItAndASecondEscCloses)
{
    std::atomic<int> live{0};
    bar->SetJobStarter([&](history::TextSearch::Request) { return std::make_unique<HeldJob>(live); });
    memo->AppendReceived(std::string("some text"));
    bar->Open();
    bar->TextField()->setText("text");
    bar->Find(false);
    ASSERT_TRUE(bar->Searching());
    EXPECT_EQ(Status(), QString()); // not at once
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return Status() == U8("正在查找… 25%"); }));

    // The keys as the operator presses them, the focus in the bar's text field.
    View()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(View()->window()));
    bar->TextField()->setFocus();
    QTest::keyClick(bar->TextField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->Searching());
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(Status(), U8("已取消查找"));
    EXPECT_TRUE(bar->IsOpen());

    QTest::keyClick(bar->TextField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->IsOpen());
    EXPECT_TRUE(View()->hasFocus());
}

TEST_F(FindBarTest, ANewSearchReplacesTheOneRunningAndClosingCancels)
{
    std::atomic<int> live{0};
    bar->SetJobStarter([&](history::TextSearch::Request) { return std::make_unique<HeldJob>(live); });
    memo->AppendReceived(std::string("x"));
    bar->Open();
    bar->TextField()->setText("x");
    bar->Find(false);
    bar->Find(true);
    EXPECT_EQ(live.load(), 1);
    bar->Close();
    EXPECT_EQ(live.load(), 0);
    EXPECT_FALSE(bar->Searching());
}

TEST_F(FindBarTest, OpensOverTheMemosBottomEdgeWithinItsWidthAndClosingKeepsTheMatch)
{
    View()->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(View()->window()));
    Receive({"first line\r\nsecond line\r\n"});
    bar->Open();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->TextField()->hasFocus());
    // Inside the memo, along its bottom edge, its whole width.
    EXPECT_EQ(bar->geometry().bottom(), View()->rect().bottom());
    EXPECT_EQ(bar->width(), View()->width());
    EXPECT_LE(bar->minimumSizeHint().width(), 265);
    EXPECT_LE(bar->height(), View()->height() / 3);

    Find("second");
    // The other matches in view are highlighted while the bar is open.
    ASSERT_TRUE(View()->Highlighting());
    ASSERT_NE(bar->Highlighted(), nullptr);
    EXPECT_EQ(bar->Highlighted()->bytes, "second");
    EXPECT_EQ(View()->BottomReserve(), bar->height());
    bar->Close();
    EXPECT_FALSE(View()->Highlighting());
    EXPECT_EQ(bar->Highlighted(), nullptr);
    EXPECT_EQ(View()->BottomReserve(), 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(View()->hasFocus());
    EXPECT_EQ(SelBegin(), 12u);
    EXPECT_EQ(SelEnd(), 18u);
}

} // namespace
