// Holding the view while bytes keep arriving: appends move neither the view
// nor the operator's selection, a mark says that more has arrived and jumps
// to the end, and once released the memo follows its appends again.
#include <string>

#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "memo/view/memo_hex_view.h"
#include "tests/memo/view/memo_fixture.h"

namespace {

class HeldView : public MemoTest {
protected:
    void SetUp() override
    {
        Show();
        View()->activateWindow();
        View()->setFocus();
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->hasFocus(); }));
        for (int i = 0; i < 2000; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        memo->AppendReceived(text);
        View()->Refresh();
        View()->OnViewStateChanged = [this] { ++stateChanges; };
    }
    // More lines, each in a turn of the event loop of its own.
    void KeepReceiving(int lines)
    {
        for (int i = 0; i < lines; ++i) {
            const std::string line = "more " + std::to_string(i) + "\r\n";
            text += line;
            memo->AppendReceived(line);
            QCoreApplication::processEvents();
        }
        View()->Refresh();
    }
    QToolButton *Mark() { return View()->findChild<QToolButton *>(); }
    bool MarkVisible() { return Mark() && Mark()->isVisible(); }
    QScrollBar *Bar() { return View()->verticalScrollBar(); }

    std::string text;
    int stateChanges = 0;
};

TEST_F(HeldView, AppendsMoveNeitherTheViewNorTheSelection)
{
    Bar()->setValue(500);
    const uint64_t line500 = text.find("line 500\r\n");
    View()->SelectBytes(line500, line500 + 8);
    const uint64_t top = View()->TopOffset();
    memo->SetHoldView(true);
    EXPECT_TRUE(memo->HoldView());
    EXPECT_EQ(stateChanges, 1);
    EXPECT_FALSE(MarkVisible());

    KeepReceiving(50);
    EXPECT_EQ(View()->TopOffset(), top);
    EXPECT_EQ(View()->AnchorOffset(), line500);
    EXPECT_EQ(View()->CaretOffset(), line500 + 8);
    EXPECT_TRUE(memo->Text() == text); // nothing is held back from the text
    EXPECT_TRUE(View()->NewDataMarkShown());
    ASSERT_TRUE(MarkVisible());
    // The mark sits at the view's bottom edge, inside it.
    const QRect mark = View()->NewDataMarkRect();
    const QRect view(View()->viewport()->mapTo(View(), QPoint(0, 0)), View()->viewport()->size());
    EXPECT_TRUE(view.contains(mark));
    EXPECT_GT(mark.bottom(), view.bottom() - 2 * mark.height());

    // A click on the mark shows the end at once; the hold and the selection stay.
    QTest::mouseClick(Mark(), Qt::LeftButton);
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
    EXPECT_TRUE(View()->ShownText(View()->ParagraphCount() - 2, 1) == "more 49\n");
    EXPECT_FALSE(MarkVisible());
    EXPECT_TRUE(memo->HoldView());
    EXPECT_EQ(View()->AnchorOffset(), line500);
    EXPECT_EQ(View()->CaretOffset(), line500 + 8);

    // Held at the end, the next append still leaves the view where it is.
    const uint64_t endTop = View()->TopOffset();
    KeepReceiving(5);
    EXPECT_EQ(View()->TopOffset(), endTop);
    EXPECT_TRUE(MarkVisible());
    // Scrolling down to the end by hand takes the mark away too.
    Bar()->setValue(Bar()->maximum());
    EXPECT_FALSE(MarkVisible());
}

TEST_F(HeldView, ReleasedTheNextAppendSelectsEverythingAndShowsTheEnd)
{
    Bar()->setValue(100);
    View()->SelectBytes(10, 20);
    memo->SetHoldView(true);
    KeepReceiving(10);
    memo->SetHoldView(false);
    EXPECT_EQ(stateChanges, 2);
    EXPECT_FALSE(MarkVisible());
    // The selection stays until the next append.
    EXPECT_EQ(View()->AnchorOffset(), 10u);
    EXPECT_EQ(View()->CaretOffset(), 20u);
    memo->AppendReceived("last");
    text += "last";
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), int(text.size()));
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->CaretInView(); }));
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
}

// A short text shows its end anyway: nothing to point at.
TEST_F(MemoTest, AHeldViewThatShowsTheEndHasNoMark)
{
    Show();
    memo->SetHoldView(true);
    memo->AppendReceived("one\r\n");
    memo->AppendReceived("two\r\n");
    View()->Refresh();
    EXPECT_FALSE(View()->NewDataMarkShown());
    EXPECT_EQ(memo->Text(), "one\r\ntwo\r\n");
}

TEST_F(HeldView, TheHexViewHoldsAndJumpsToo)
{
    memo->SetHexView(true);
    MemoHexView *hex = View()->HexWidget();
    ASSERT_NE(hex, nullptr);
    hex->verticalScrollBar()->setValue(50);
    const uint64_t top = hex->TopRow();
    memo->SetHoldView(true);
    KeepReceiving(20);
    EXPECT_EQ(hex->TopRow(), top);
    ASSERT_TRUE(MarkVisible());
    const QRect surface(hex->viewport()->mapTo(View(), QPoint(0, 0)), hex->viewport()->size());
    EXPECT_TRUE(surface.contains(View()->NewDataMarkRect()));
    QTest::mouseClick(Mark(), Qt::LeftButton);
    EXPECT_EQ(hex->verticalScrollBar()->value(), hex->verticalScrollBar()->maximum());
    EXPECT_EQ(hex->RowEnd(hex->RowCount() - 1), text.size());
    EXPECT_FALSE(MarkVisible());
}

TEST_F(HeldView, EveryToggleOfTheViewStateIsAnnounced)
{
    memo->SetShowTimes(true);
    memo->SetShowTimes(true); // no change, no notice
    memo->SetHexView(true);
    memo->SetHoldView(true);
    memo->SetHoldView(false);
    memo->SetHexView(false);
    memo->SetShowTimes(false);
    EXPECT_EQ(stateChanges, 6);
    EXPECT_FALSE(memo->ShowTimes() || memo->HexView() || memo->HoldView());
}

} // namespace
