// Marks in the history ("device lost" and the like): drawn in both views at
// their offset with their time and label, never part of the text, moving
// with the operator's edits before them.
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QScrollBar>
#include <QTest>

#include "memo/view/memo_hex_view.h"
#include "memo/view/memo_marks.h"
#include "memo/view/memo_texts.h"
#include "tests/memo/view/memo_fixture.h"

namespace {

// Rows of the image that hold the marks' red (and not the text's black);
// with minimum, only rows with at least that many red pixels (a band's rule).
std::vector<int> RedRows(const QImage &image, int minimum = 1)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int red = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 0x90 && c.green() < 0x70 && c.blue() < 0x60;
        }
        if (red >= minimum)
            rows.push_back(y);
    }
    return rows;
}

class MemoMarks : public MemoTest {
protected:
    void SetUp() override
    {
        Show();
        View()->Clock() = history::ArrivalClock([this] { return wall; }, [this] { return wall; });
    }
    std::vector<history::Mark> All() { return View()->Marks().Between(0, UINT64_MAX); }
    std::vector<int> Red() { return RedRows(View()->viewport()->grab().toImage()); }
    // The row of the character at offset, in viewport coordinates.
    QRect RowOf(uint64_t offset)
    {
        View()->SelectBytes(offset, offset);
        return View()->CaretRect();
    }

    history::Millis wall = QDateTime(QDate(2024, 5, 6), QTime(14, 15, 16, 170)).toMSecsSinceEpoch();
};

TEST_F(MemoMarks, AMarkIsDrawnBetweenTheRowsWhereItStandsAndIsNoText)
{
    memo->AppendReceived("abc\r\n");
    memo->AddMark(history::MarkKind::DeviceLost);
    memo->AppendReceived("def\r\n");
    View()->Refresh();
    ASSERT_EQ(All().size(), 1u);
    EXPECT_EQ(All()[0].offset, 5u);
    EXPECT_EQ(All()[0].time, wall);
    EXPECT_EQ(memomarks::BandText(All()[0]), "14:15:16.170 " + memotexts::MarkLabel(history::MarkKind::DeviceLost));

    const std::vector<int> red = Red();
    ASSERT_FALSE(red.empty()) << "the band is not drawn";
    EXPECT_GT(red.front(), RowOf(0).bottom());
    EXPECT_LT(red.back(), RowOf(5).top());

    EXPECT_EQ(memo->Text(), "abc\r\ndef\r\n");
    View()->SelectAll();
    View()->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "abc\ndef\n");
}

TEST_F(MemoMarks, AMarkMovesWithTheEditsBeforeIt)
{
    memo->AppendReceived("abc\r\n");
    memo->AddMark(history::MarkKind::ConnectionLost);
    memo->AppendReceived("def\r\nghi");
    PutCaret(0);
    QTest::keyClicks(View(), "XY");
    ASSERT_EQ(All().size(), 1u);
    EXPECT_EQ(All()[0].offset, 7u);
    View()->Refresh();
    std::vector<int> red = Red();
    ASSERT_FALSE(red.empty());
    EXPECT_GT(red.front(), RowOf(0).bottom());
    EXPECT_LT(red.back(), RowOf(7).top());

    // Bytes after it leave it where it is; taking out what holds it moves it
    // to where the cut was.
    PutCaret(10);
    QTest::keyClicks(View(), "Z");
    EXPECT_EQ(All()[0].offset, 7u);
    View()->SelectBytes(2, 9);
    QTest::keyClick(View(), Qt::Key_Delete);
    EXPECT_EQ(memo->Text(), "XYfZ\r\nghi");
    EXPECT_EQ(All()[0].offset, 2u);

    memo->Clear();
    EXPECT_TRUE(All().empty());
}

// The view that follows the appends keeps a mark made at the end in view;
// a mark inside a line stands below the row, with a tick where it stands.
TEST_F(MemoMarks, AMarkAtTheEndOfALongHistoryShows)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    memo->AppendReceived(text + "half a line");
    View()->Refresh();
    EXPECT_TRUE(Red().empty());
    memo->AddMark(history::MarkKind::DeviceReturned);
    // The whole band, its rule across the view included.
    const int rule = View()->viewport()->width() / 3;
    ASSERT_TRUE(
        dctest::ProcessEventsUntil([&] { return !RedRows(View()->viewport()->grab().toImage(), rule).empty(); }));
    EXPECT_EQ(View()->verticalScrollBar()->value(), View()->verticalScrollBar()->maximum());
    memo->AppendReceived(" and the rest\r\n");
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->CaretInView(); }));
    const std::vector<int> red = Red();
    ASSERT_FALSE(red.empty());
    const uint64_t markAt = text.size() + 11;
    EXPECT_EQ(All().back().offset, markAt);
    EXPECT_GT(red.front(), RowOf(markAt - 1).top());
}

TEST_F(MemoMarks, TheHexViewDrawsMarksBetweenItsRows)
{
    View()->AppendReceived("0123456789", 10, wall);
    memo->AddMark(history::MarkKind::Reconnected);
    View()->AppendReceived("abcdef", 6, wall);
    memo->SetHexView(true);
    MemoHexView *hex = View()->HexWidget();
    ASSERT_NE(hex, nullptr);
    const std::vector<QRect> bands = hex->BandRects();
    ASSERT_EQ(bands.size(), 1u);
    const QRect row = hex->ByteRect(0);
    EXPECT_GE(bands[0].top(), row.bottom()); // below the row it stands in
    const std::vector<int> red = RedRows(hex->viewport()->grab().toImage());
    ASSERT_FALSE(red.empty());
    EXPECT_GE(red.front(), bands[0].top() - 3); // the tick may rise into the row above
    EXPECT_LE(red.back(), bands[0].bottom());
    EXPECT_EQ(hex->RowText(0).left(8), "00000000");
    EXPECT_EQ(memo->Text(), "0123456789abcdef");
}

TEST(MemoMarkTexts, EveryKindHasItsLabel)
{
    const std::pair<history::MarkKind, const char *> labels[] = {
        {history::MarkKind::DeviceLost, "设备丢失"},
        {history::MarkKind::DeviceReturned, "设备恢复"},
        {history::MarkKind::ConnectionLost, "连接断开"},
        {history::MarkKind::Reconnected, "已重新连接"},
    };
    for (const auto &[kind, label] : labels)
        EXPECT_EQ(memotexts::MarkLabel(kind), QString::fromUtf8(label));
}

} // namespace
