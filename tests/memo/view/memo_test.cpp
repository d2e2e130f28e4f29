// TMemo as the panels use it: received bytes in, the same bytes back out,
// every byte visible, and the end state of a receive append.
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextLayout>

#include "memo/view/memo_hex_view.h"
#include "tests/memo/view/memo_fixture.h"

namespace {

// ---- What each byte shows as ----

struct ShownCase {
    const char *name;
    std::vector<std::string> chunks;
    std::u16string shown;
};

class MemoShows : public MemoTest, public testing::WithParamInterface<ShownCase> {};

TEST_P(MemoShows, BytesAsCharactersAndGivesThemBack)
{
    const ShownCase &c = GetParam();
    Receive(c.chunks);
    EXPECT_EQ(Shown(), QString::fromStdU16String(c.shown));
    std::string all;
    for (const std::string &chunk : c.chunks)
        all += chunk;
    EXPECT_EQ(memo->Text(), all);
    EXPECT_EQ(memo->GetTextLen(), int(all.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, MemoShows,
                         testing::Values(ShownCase{"Ascii", {"hello"}, u"hello"},
                                         ShownCase{"ZeroByteMidChunk", {Bytes("ab\0cd", 5)}, u"ab\u2400cd"},
                                         ShownCase{"ZeroBytesOnly", {Bytes("\0\0", 2)}, u"\u2400\u2400"},
                                         ShownCase{
                                             "ControlBytes", {"\x01\x1b\x7f\t\x0b"}, u"\u2401\u241b\u2421\t\u240b"},
                                         ShownCase{"GbkPairs", {"\xD6\xD0\xCE\xC4"}, u"中文"},
                                         ShownCase{"PairSplitAcrossChunks",
                                                   {"a\xD6", "\xD0"
                                                             "b"},
                                                   u"a中b"},
                                         ShownCase{"PairSplitTwiceInARow", {"\xD6", "\xD0\xCE", "\xC4"}, u"中文"},
                                         ShownCase{"LoneLeadAtEndStaysVisible", {"a\xD6"}, u"a\u28D6"},
                                         ShownCase{"LeadThenLineBreak", {"\xD6", "\n"}, u"\u28D6\n"},
                                         ShownCase{"LeadThenNoTrail", {"\x81 \xFE\x7F"}, u"\u2881 \u28FE\u2421"},
                                         ShownCase{"HighBytesOnTheirOwn", {"\xFF\x80\xFF\xD6\xD0"}, u"\u28FF€\u28FF中"},
                                         ShownCase{"ThreeLineBreaks", {"a\r\nb\nc\rd"}, u"a\nb\nc\nd"},
                                         ShownCase{"CrLfSplitAcrossChunks", {"a\r", "\nb"}, u"a\nb"},
                                         ShownCase{"LfCrIsTwoBreaks", {"a\n\rb"}, u"a\n\nb"},
                                         ShownCase{"CrCrLf", {"a\r", "\r\n", "\n"}, u"a\n\n\n"},
                                         ShownCase{"EmptyChunk", {"", "x", ""}, u"x"}),
                         [](const testing::TestParamInfo<ShownCase> &info) { return std::string(info.param.name); });

TEST_F(MemoTest, EveryByteValueLeavesAVisibleCharacter)
{
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += char(b);
        all += ' '; // so that no two bytes form a pair
    }
    Receive({all});
    const QString shown = Shown();
    int visible = 0;
    for (const QChar c : shown) {
        EXPECT_NE(c.unicode(), 0xFFFD);
        if (c != ' ' && c != '\n')
            ++visible;
        EXPECT_TRUE(c.isPrint() || c == '\t' || c == '\n') << std::hex << c.unicode();
    }
    EXPECT_EQ(visible, 256 - 3); // CR and LF show as breaks, the space as itself
    EXPECT_EQ(memo->Text(), all);
}

// ---- Round trips ----

TEST_F(MemoTest, RandomMegabyteInRandomChunksComesBackByteExact)
{
    std::mt19937 rng(20240601);
    std::string data(1 << 20, '\0');
    for (char &b : data)
        b = char(rng() & 0xFF);
    size_t at = 0;
    while (at < data.size()) {
        const size_t n = std::min<size_t>(1 + rng() % 1024, data.size() - at);
        memo->AppendReceived(data.data() + at, n);
        if (rng() % 3 == 0)
            QCoreApplication::processEvents(); // some chunks share a turn, some not
        at += n;
    }
    EXPECT_EQ(memo->GetTextLen(), int(data.size()));
    EXPECT_TRUE(memo->Text() == data);
    // What a paste gets is the same mapping the view paints.
    View()->SelectAll();
    View()->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), Shown());
}

// A long line is shown as paragraphs of bounded length that never split a
// pair, and copies as the one line it is.
TEST_F(MemoTest, OneLongLineArrivesWholeWithoutBreaks)
{
    std::string pattern = "xy\xD6\xD0z"; // 5 bytes, so pairs straddle the chunks and the cuts
    std::string data;
    while (data.size() < (1 << 20))
        data += pattern;
    for (size_t at = 0; at < data.size(); at += 4096)
        memo->AppendReceived(data.data() + at, std::min<size_t>(4096, data.size() - at));
    ASSERT_TRUE(memo->Text() == data);

    QStringDecoder gbkDecoder("GBK");
    const QString whole = gbkDecoder.decode(QByteArray::fromStdString(data));
    EXPECT_GT(View()->ParagraphCount(), 1000u);
    const QString shown = Shown();
    EXPECT_EQ(shown, whole) << "a cut split a pair or showed as a break";
    View()->SelectAll();
    View()->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), whole);
}

// ---- The end state of a receive append ----

TEST_F(MemoTest, AfterAppendsTheWholeTextIsSelectedAndItsEndInView)
{
    Show();
    std::string all;
    for (int i = 0; i < 500; ++i) {
        const std::string line = "line " + std::to_string(i) + " of received text\r\n";
        all += line;
        memo->AppendReceived(line);
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    memo->AppendReceived("tail");
    all += "tail";
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), int(all.size()));
    EXPECT_TRUE(memo->Text() == all);
    // Brought into view by the event loop alone, without anyone asking.
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->CaretInView(); }));
    EXPECT_EQ(View()->AnchorOffset(), 0u);
    EXPECT_EQ(View()->CaretOffset(), all.size());
    QScrollBar *bar = View()->verticalScrollBar();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(View()->ShownText(View()->ParagraphCount() - 1, 1) == QStringLiteral("tail"));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A flood grows the scroll bar's range with every frame while its thumb stays
// at the end; the bar repaints only once the thumb moves.  Both views (the
// hex view shows a horizontal bar as well).
class ScrollBarRepaint : public MemoTest, public testing::WithParamInterface<bool> {};

TEST_P(ScrollBarRepaint, OnlyWhenTheThumbMoves)
{
    const bool hex = GetParam();
    Show();
    std::string lines;
    for (int i = 0; i < 4000; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    memo->AppendReceived(lines);
    View()->SetHexView(hex);
    QAbstractScrollArea *shown = hex ? static_cast<QAbstractScrollArea *>(View()->HexWidget()) : View();
    QScrollBar *bar = shown->verticalScrollBar();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << bar->value() << " of " << bar->maximum();
    dctest::ProcessPendingEvents();

    PaintCounter barPaints(bar);
    PaintCounter textPaints(shown->viewport());
    const int maximumBefore = bar->maximum();
    memo->AppendReceived("one more line\r\n");
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return textPaints.paints > 0 && bar->maximum() > maximumBefore; }));
    dctest::ProcessPendingEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(barPaints.paints, 0);

    bar->setValue(0); // the thumb goes to the top
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return barPaints.paints > 0; }));
}

INSTANTIATE_TEST_SUITE_P(Views, ScrollBarRepaint, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Hex" : "Text"; });

// Kept as needed, the bar still shows once the text outgrows the view and
// hides once it is cleared, though range changes no longer lay the memo out.
TEST_F(MemoTest, AScrollBarKeptAsNeededShowsAndHidesWithTheText)
{
    Show();
    View()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QScrollBar *bar = View()->verticalScrollBar();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return !bar->isVisible(); }));
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    memo->AppendReceived(lines);
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
    memo->Clear();
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return !bar->isVisible(); }));
}

// A lead byte that ends a paragraph of the long-line cut shows as its own
// character until its trail arrives; then the cut moves before the lead and
// the paragraph loses that character.  With the view one row high and that
// character alone on the paragraph's last row, the top stands on a row that
// the append takes away: the view must still paint and hit-test.
TEST_F(MemoTest, APairCompletedAtACutTakesARowFromTheTopParagraph)
{
    Show();
    const std::string prefix(1023, 'x'); // the lead is the paragraph's 1024th byte
    auto rows = [&](const QString &text, int width) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextLayout layout(text, View()->font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        return layout.lineCount();
    };
    const QString before = QString(prefix.size(), 'x') + QChar(0x28D6);
    int memoWidth = 0;
    for (int w = 120; w < 600 && memoWidth == 0; ++w) {
        memo->SetBounds(0, 0, w, 245);
        const int width = View()->viewport()->width() - 2 * MemoView::kMargin;
        if (rows(before, width) == rows(QString(prefix.size(), 'x'), width) + 1)
            memoWidth = w;
    }
    ASSERT_NE(memoWidth, 0) << "no width puts the lead alone on a row";
    const int rowHeight = QFontMetrics(View()->font()).lineSpacing();
    memo->SetBounds(0, 0, memoWidth,
                    View()->height() - View()->viewport()->height() + 2 * MemoView::kMargin + rowHeight +
                        rowHeight / 2);
    memo->AppendReceived(prefix + "\xD6");
    View()->Refresh();
    ASSERT_EQ(View()->ParagraphCount(), 1u);
    ASSERT_TRUE(View()->CaretInView()); // the top is the lead's row

    memo->AppendReceived("\xD0");
    View()->viewport()->repaint(); // before the refresh the append scheduled
    EXPECT_EQ(View()->ParagraphCount(), 2u);
    EXPECT_LE(View()->OffsetAt(QPoint(MemoView::kMargin + 1, MemoView::kMargin + 1)), prefix.size());
    View()->Refresh();
    EXPECT_TRUE(View()->CaretInView());
    EXPECT_EQ(Shown(), QString(prefix.size(), 'x') + U16(u"中"));
}

TEST_F(MemoTest, SelectionCountsCrLfAsTwoAndAPairAsOne)
{
    memo->SetText("a\r\n\xD6\xD0"
                  "b");
    memo->SetSelLength(memo->GetTextLen()); // 6 bytes cover the 5 positions
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), 5);
    memo->SetSelStart(3);
    EXPECT_EQ(View()->CaretOffset(), 3u); // before 中
    memo->SetSelStart(4);
    EXPECT_EQ(View()->CaretOffset(), 5u); // after 中
    memo->SetSelStart(2);
    EXPECT_EQ(View()->CaretOffset(), 1u); // inside CR LF: the end of the line
    memo->SetSelStart(1);
    memo->SetSelLength(3);
    View()->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), U16(u"\n中"));
}

// ---- Whole-text operations ----

TEST_F(MemoTest, SetTextReplacesTheTextAndPutsTheSelectionStartAtZero)
{
    memo->AppendReceived("pending");
    memo->SetText("l1\r\nl2\r\n");
    EXPECT_EQ(memo->Text(), "l1\r\nl2\r\n");
    EXPECT_EQ(memo->GetTextLen(), 8);
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(memo->Text(), "l1\r\nl2\r\n"); // the replaced append does not come back

    memo->SetSelStart(4);
    memo->SetText("l1\r\nl2\r\n"); // the same text changes nothing
    EXPECT_EQ(memo->SelStart(), 4);

    memo->SetText(Bytes("a\0b", 3)); // the zero byte and what follows it stay
    EXPECT_EQ(memo->Text(), Bytes("a\0b", 3));
    EXPECT_EQ(Shown(), U16(u"a\u2400b"));

    memo->Clear();
    EXPECT_EQ(memo->Text(), "");
    EXPECT_EQ(memo->GetTextLen(), 0);
    EXPECT_EQ(Shown(), QString());
    memo->AppendReceived("again\n");
    EXPECT_EQ(Shown(), U16(u"again\n"));
}

TEST_F(MemoTest, AppendAfterSetTextContinuesItsLastCharacter)
{
    memo->SetText("x\xD6");
    memo->AppendReceived("\xD0");
    EXPECT_EQ(Shown(), U16(u"x中"));
    EXPECT_EQ(memo->Text(), "x\xD6\xD0");
}

} // namespace

// A second view of the memo's document (a larger window of the same history)
// shows what the memo receives, and what the operator types into either view
// is an edit of the one history; a clear empties both.
TEST_F(MemoTest, TwoViewsOfOneDocumentShowTheSameHistory)
{
    Show();
    MemoView other(View()->SharedDocument());
    other.resize(400, 300);
    other.show();
    Receive({"first line\r\n", "second"});
    other.Refresh();
    EXPECT_EQ(other.ShownText(), QStringLiteral("first line\nsecond"));
    EXPECT_EQ(other.Text(), memo->Text());
    // Both follow the appends: the whole text selected, the end in view.
    EXPECT_EQ(other.SelLength(), uint64_t(memo->GetTextLen()));

    other.setFocus();
    other.SetSelStart(0);
    Commit(U16(u"typed "));
    EXPECT_EQ(memo->Text(), "typed first line\r\nsecond");
    View()->Refresh();
    EXPECT_EQ(Shown(), QStringLiteral("typed first line\nsecond"));
    // The edit's undo belongs to the history, whichever view takes it back.
    ASSERT_TRUE(View()->CanUndo());
    View()->Undo();
    EXPECT_EQ(other.Text(), "first line\r\nsecond");

    memo->Clear();
    other.Refresh();
    EXPECT_EQ(other.ShownText(), QString());
    EXPECT_EQ(other.TextLength(), 0u);
}
