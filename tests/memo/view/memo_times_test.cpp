// The times gutter: the arrival time of each line's first byte, and of each
// cut paragraph of a long line, beside the text and never in it.
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QScrollBar>
#include <QTest>

#include "tests/memo/view/memo_fixture.h"

namespace {

// Milliseconds since the epoch of a local time of day, as the gutter shows it.
history::Millis LocalTime(int h, int m, int s, int ms)
{
    return QDateTime(QDate(2024, 5, 6), QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

class MemoTimes : public MemoTest {
protected:
    void Append(const std::string &bytes, history::Millis time)
    {
        View()->AppendReceived(bytes.data(), bytes.size(), time);
    }
    void ToTheTop() { View()->verticalScrollBar()->setValue(0); }
    void ToTheEnd() { View()->verticalScrollBar()->setValue(View()->verticalScrollBar()->maximum()); }
};

TEST_F(MemoTimes, EachLineAndEachCutParagraphShowsItsFirstBytesTime)
{
    Show();
    Append("alpha\r\nbe", LocalTime(10, 0, 0, 0));
    Append("ta\r\n", LocalTime(10, 0, 1, 234)); // the line's first byte came earlier
    Append("gamma\r\n" + std::string(1000, 'x'), LocalTime(10, 0, 2, 0));
    // The long line is cut after 1024 bytes, in this chunk: that paragraph
    // starts with a byte of this chunk.
    Append(std::string(600, 'y') + "\r\n", LocalTime(10, 0, 3, 500));
    Append("end", LocalTime(10, 0, 4, 7));
    View()->SetShowTimes(true);
    View()->Refresh();

    ToTheTop();
    const QStringList top = View()->GutterTimesInView();
    ASSERT_GE(top.size(), 4);
    EXPECT_EQ(top.mid(0, 4), QStringList({"10:00:00.000", "10:00:00.000", "10:00:02.000", "10:00:02.000"}));
    ToTheEnd();
    const QStringList end = View()->GutterTimesInView();
    ASSERT_GE(end.size(), 2);
    EXPECT_EQ(end.mid(end.size() - 2), QStringList({"10:00:03.500", "10:00:04.007"}));

    View()->SetShowTimes(false);
    EXPECT_TRUE(View()->GutterTimesInView().isEmpty());
}

// The gutter is drawn beside the text: the text moves right and wraps in the
// width left, and neither Text() nor a copy holds a time.
TEST_F(MemoTimes, TheGutterIsNoText)
{
    Show();
    View()->setFocus();
    const std::string line = "a line long enough to wrap in the width the gutter leaves beside it\r\n";
    Append(line + line, LocalTime(11, 22, 33, 444));
    View()->Refresh();
    memo->SetSelStart(0);
    const QRect before = View()->CaretRect();
    View()->SetShowTimes(true);
    memo->SetSelStart(0);
    const QRect after = View()->CaretRect();
    const int gutter = View()->fontMetrics().horizontalAdvance("00:00:00.000");
    EXPECT_GE(after.left() - before.left(), gutter);
    EXPECT_EQ(after.top(), before.top());

    // A click in the gutter puts the caret at the row's start: nothing of
    // the gutter can be selected.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(MemoView::kMargin + 2, after.center().y()));
    EXPECT_EQ(View()->CaretOffset(), 0u);
    View()->SelectAll();
    View()->Copy();
    EXPECT_EQ(memo->Text(), line + line);
    EXPECT_FALSE(QApplication::clipboard()->text().contains("11:22"))
        << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(line + line).replace("\r\n", "\n"));

    // Drawn: the gutter's pixels are the times' gray, never the text's black.
    View()->verticalScrollBar()->setValue(0);
    const QImage image = View()->viewport()->grab().toImage();
    int gray = 0, black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = MemoView::kMargin; x < MemoView::kMargin + gutter; ++x) {
            const QColor c = image.pixelColor(x, y);
            gray += c.red() == c.green() && c.green() == c.blue() && c.red() < 0xC0 && c.red() >= 0x60;
            black += c.red() < 0x40 && c.green() < 0x40 && c.blue() < 0x40;
        }
    EXPECT_GT(gray, 20);
    EXPECT_EQ(black, 0);
}

// Times never run backwards when the wall clock is set back; typed bytes
// carry the time they were typed.
TEST_F(MemoTimes, AppendsAndTypingAreStampedByTheMemosClock)
{
    Show();
    history::Millis wall = LocalTime(10, 0, 5, 0), steady = 1000;
    View()->Clock() = history::ArrivalClock([&] { return wall; }, [&] { return steady; });
    memo->AppendReceived("one\r\n");
    wall = LocalTime(9, 0, 0, 0); // set back an hour
    steady += 1000;
    memo->AppendReceived("two\r\n");
    wall = LocalTime(10, 0, 20, 0);
    steady += 15000;
    memo->AppendReceived("three");
    View()->SetShowTimes(true);
    View()->Refresh();
    EXPECT_EQ(View()->GutterTimesInView(), QStringList({"10:00:05.000", "10:00:06.000", "10:00:20.000"}));

    wall = LocalTime(10, 0, 30, 250);
    steady += 10250;
    PutCaret(memo->GetTextLen());
    QTest::keyClick(View(), Qt::Key_Return);
    QTest::keyClicks(View(), "typed");
    View()->Refresh();
    EXPECT_EQ(View()->GutterTimesInView(),
              QStringList({"10:00:05.000", "10:00:06.000", "10:00:20.000", "10:00:30.250"}));
    EXPECT_EQ(View()->Times().Size(), uint64_t(memo->GetTextLen()));
    EXPECT_EQ(memo->Text(), "one\r\ntwo\r\nthree\r\ntyped");

    // Clear clears the times with the text.
    memo->Clear();
    EXPECT_EQ(View()->Times().Size(), 0u);
    EXPECT_TRUE(View()->GutterTimesInView().isEmpty());
}

// Edits keep the times of the bytes around them; bytes an undo puts back
// carry the time of the undo.
TEST_F(MemoTimes, EditsKeepTheTimesAroundThem)
{
    Show();
    history::Millis wall = LocalTime(8, 0, 0, 0), steady = 0;
    View()->Clock() = history::ArrivalClock([&] { return wall; }, [&] { return steady; });
    View()->AppendReceived("aaa\r\n", 5, LocalTime(8, 0, 1, 0));
    View()->AppendReceived("bbb\r\n", 5, LocalTime(8, 0, 2, 0));
    View()->AppendReceived("ccc", 3, LocalTime(8, 0, 3, 0));
    View()->SetShowTimes(true);
    wall = LocalTime(8, 0, 9, 0);
    steady = 9000;
    PutCaret(5); // the start of "bbb"
    QTest::keyClick(View(), Qt::Key_Delete);
    QTest::keyClick(View(), Qt::Key_Delete);
    View()->Refresh();
    EXPECT_EQ(memo->Text(), "aaa\r\nb\r\nccc");
    // The line now starts with a byte that arrived with the rest of it.
    EXPECT_EQ(View()->GutterTimesInView(), QStringList({"08:00:01.000", "08:00:02.000", "08:00:03.000"}));

    QTest::keyClick(View(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(View(), Qt::Key_Z, Qt::ControlModifier);
    View()->Refresh();
    EXPECT_EQ(memo->Text(), "aaa\r\nbbb\r\nccc");
    EXPECT_EQ(View()->GutterTimesInView(), QStringList({"08:00:01.000", "08:00:09.000", "08:00:03.000"}));
    EXPECT_EQ(View()->Times().TimeAt(7), LocalTime(8, 0, 2, 0)); // the "b" never removed kept its time
}

} // namespace
