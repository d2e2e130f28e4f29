// TMemo as the panels use it: received bytes in, the same bytes back out,
// every byte visible, the end state of a receive append, and the operator's
// edits in between.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "platform/vcl/memo.h"
#include "platform/vcl/memo_editor.h"
#include "platform/vcl/memo_text.h"

namespace {

std::string Bytes(const char *text, size_t count) { return std::string(text, count); }
QString U16(const char16_t *text) { return QString::fromUtf16(text); }

// Turns the event loop until done() or two seconds have passed.
template <typename Done>
bool WaitFor(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class MemoTest : public testing::Test {
protected:
    std::unique_ptr<TMemo> memo = std::make_unique<TMemo>(nullptr);

    MemoEditor *Editor() { return memo->Editor(); }
    QTextDocument *Doc() { return Editor()->document(); }
    // The text as the operator sees it, breaks as '\n'.
    QString Shown()
    {
        Editor()->Flush();
        return memotext::ForClipboard(Doc()->toPlainText());
    }
    // Each chunk arrives in its own turn of the event loop.
    void Receive(const std::vector<std::string> &chunks)
    {
        for (const std::string &chunk : chunks) {
            memo->AppendReceived(chunk);
            Editor()->Flush();
        }
    }
    void PutCaret(int textPosition)
    {
        Editor()->setFocus();
        memo->SetSelStart(textPosition);
    }
    void Commit(const QString &text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(Editor(), &event);
    }
};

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
}

// A large batch is mapped a slice at a time: a pair and a CR LF straddling
// the slice edges, and a slice of nothing but lone LFs (each shows as two
// characters, the most a byte can become), come back byte-exact.
TEST_F(MemoTest, LargeBatchComesBackByteExactAcrossSliceEdges)
{
    constexpr size_t kSlice = 64 * 1024;
    std::mt19937 rng(7);
    std::string data(4 * kSlice + 100, '\0');
    for (char &b : data)
        b = "ab\r\n\xD6\xD0\x81\xFF"[rng() % 8];
    // The space: no byte before it takes x as a trail.  The pair ends the
    // first slice one byte late, so the second ends one byte later too.
    data.replace(kSlice - 3, 5, " x\xD6\xD0y");
    data.replace(2 * kSlice - 2, 5, " X\r\nY");
    std::fill(data.begin() + 2 * kSlice + 3, data.begin() + 3 * kSlice + 10, '\n');

    memo->AppendReceived(data); // one batch
    EXPECT_EQ(memo->GetTextLen(), int(data.size()));
    EXPECT_TRUE(memo->Text() == data);
    const QString shown = Shown();
    EXPECT_TRUE(shown.contains(U16(u"x中y")));
    EXPECT_TRUE(shown.contains(U16(u"X\nY")));

    memo->SetText(data.substr(1));
    EXPECT_TRUE(memo->Text() == data.substr(1));
}

TEST_F(MemoTest, OneLongLineArrivesWholeWithoutBreaks)
{
    std::string pattern = "xy\xD6\xD0z"; // 5 bytes, so pairs straddle the 4 KiB chunks
    std::string data;
    while (data.size() < (1 << 20))
        data += pattern;
    for (size_t at = 0; at < data.size(); at += 4096)
        memo->AppendReceived(data.data() + at, std::min<size_t>(4096, data.size() - at));
    ASSERT_TRUE(memo->Text() == data);

    // Held as blocks of bounded length...
    EXPECT_GT(Doc()->blockCount(), 1);
    for (QTextBlock b = Doc()->begin(); b.isValid(); b = b.next())
        ASSERT_LE(b.length() - 1, MemoEditor::kMaxBlockLength);
    // ...that copy as the one line they are.
    Editor()->selectAll();
    Editor()->copy();
    const QString copied = QApplication::clipboard()->text();
    QStringDecoder gbkDecoder("GBK");
    EXPECT_FALSE(copied.contains('\n'));
    EXPECT_EQ(copied, gbkDecoder.decode(QByteArray::fromStdString(data)));
}

TEST_F(MemoTest, BreaksThatEndABlockKeepTheirKindAcrossChunks)
{
    // Past the block length a received break ends the block: a CR there, then
    // its LF in the next chunk, and a lone LF and CR the same way.
    const std::string line(MemoEditor::kBlockLength + 10, 'x');
    const std::vector<std::string> chunks = {line + "\r", "\n" + line + "\n", line + "\r", "y\xD6", "\xD0"};
    Receive(chunks);
    EXPECT_EQ(Doc()->blockCount(), 4);
    std::string all;
    for (const std::string &chunk : chunks)
        all += chunk;
    EXPECT_TRUE(memo->Text() == all);
    EXPECT_TRUE(Shown().endsWith(U16(u"x\ny中")));
}

// ---- The end state of a receive append ----

TEST_F(MemoTest, AfterAppendsTheWholeTextIsSelectedAndItsEndInView)
{
    memo->SetScrollBars(TMemo::ssVertical);
    memo->SetBounds(0, 0, 265, 245);
    Editor()->show();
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
    // Shown by the event loop alone, without anyone reading the text.
    ASSERT_TRUE(WaitFor([&] { return Doc()->lastBlock().text().endsWith("tail"); }));
    const QTextCursor cursor = Editor()->textCursor();
    EXPECT_EQ(cursor.anchor(), 0);
    EXPECT_EQ(cursor.position(), Doc()->characterCount() - 1);
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), int(all.size()));
    EXPECT_TRUE(memo->Text() == all);
    QScrollBar *bar = Editor()->verticalScrollBar();
    EXPECT_GT(bar->value(), 0);
    QTextCursor lineStart = cursor;
    lineStart.clearSelection();
    lineStart.movePosition(QTextCursor::StartOfLine);
    EXPECT_EQ(lineStart.position(), Doc()->characterCount() - 1 - 4);
    const QRect view = Editor()->viewport()->rect();
    EXPECT_TRUE(view.contains(Editor()->cursorRect(lineStart))); // the last line, whole
    EXPECT_TRUE(view.contains(Editor()->cursorRect()));
}

TEST_F(MemoTest, SelectionCountsCrLfAsTwoAndAPairAsOne)
{
    memo->SetText("a\r\n\xD6\xD0"
                  "b");
    memo->SetSelLength(memo->GetTextLen()); // 6 bytes cover the 5 characters
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), 5);
    EXPECT_EQ(memotext::ForClipboard(Editor()->textCursor().selectedText()), U16(u"a\n中b"));
    memo->SetSelStart(3);
    EXPECT_EQ(Editor()->textCursor().position(), 2); // before 中
    memo->SetSelStart(2);
    EXPECT_EQ(Editor()->textCursor().position(), 1); // inside CR LF: end of line
    memo->SetSelStart(1);
    memo->SetSelLength(3);
    EXPECT_EQ(memotext::ForClipboard(Editor()->textCursor().selectedText()), U16(u"\n中"));
}

// ---- The operator's edits ----

TEST_F(MemoTest, TypedTextStaysAndTheNextChunkFollowsIt)
{
    Receive({"recv\n"});
    PutCaret(memo->GetTextLen());
    QTest::keyClicks(Editor(), "typed");
    QTest::keyClick(Editor(), Qt::Key_Return);
    Commit(U16(u"中"));
    memo->AppendReceived("\xD6"); // a pair split around the operator's typing
    PutCaret(memo->GetTextLen()); // the append selected everything
    QTest::keyClicks(Editor(), "!");
    memo->AppendReceived("\xD0more");
    EXPECT_EQ(memo->Text(), "recv\ntyped\r\n\xD6\xD0\xD6!\xD0more");
    EXPECT_EQ(memo->SelStart(), 0);
}

struct EditCase {
    const char *name;
    std::string received;
    int caret; // text position
    std::function<void(MemoEditor *)> edit;
    std::string text; // Text() afterwards
};

class MemoEdit : public MemoTest, public testing::WithParamInterface<EditCase> {};

TEST_P(MemoEdit, KeepsTheReceivedLineBreaks)
{
    const EditCase &c = GetParam();
    Receive({c.received});
    PutCaret(c.caret);
    c.edit(Editor());
    EXPECT_EQ(memo->Text(), c.text);
}

void Key(MemoEditor *editor, Qt::Key key) { QTest::keyClick(editor, key); }

INSTANTIATE_TEST_SUITE_P(
    Table, MemoEdit,
    testing::Values(
        EditCase{"EnterMidLine", "ab\ncd\n", 1, [](MemoEditor *e) { Key(e, Qt::Key_Return); }, "a\r\nb\ncd\n"},
        EditCase{"EnterAtLineStart", "ab\ncd\r", 3, [](MemoEditor *e) { Key(e, Qt::Key_Return); }, "ab\n\r\ncd\r"},
        EditCase{"BackspaceAtLineStart", "ab\ncd\rx", 3, [](MemoEditor *e) { Key(e, Qt::Key_Backspace); }, "abcd\rx"},
        EditCase{"DeleteAtLineEnd", "ab\ncd\rx", 2, [](MemoEditor *e) { Key(e, Qt::Key_Delete); }, "abcd\rx"},
        EditCase{"PasteLinesMidLine", "ab\ncd", 1,
                 [](MemoEditor *e) {
                     QApplication::clipboard()->setText("X\nY");
                     e->paste();
                 },
                 "aX\r\nYb\ncd"},
        EditCase{"TypeOverLinesSelected", "ab\ncd\ref\n", 1,
                 [](MemoEditor *e) {
                     e->SetSelLength(3); // "b", the LF, "c"
                     QTest::keyClicks(e, "Z");
                 },
                 "aZd\ref\n"}),
    [](const testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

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
}

TEST_F(MemoTest, AppendAfterSetTextContinuesItsLastCharacter)
{
    memo->SetText("x\xD6");
    memo->AppendReceived("\xD0");
    EXPECT_EQ(Shown(), U16(u"x中"));
    EXPECT_EQ(memo->Text(), "x\xD6\xD0");
}

TEST_F(MemoTest, EnterInASendMemoAddsCrLf)
{
    memo->SetText("sample\r\n");
    PutCaret(memo->GetTextLen());
    QTest::keyClicks(Editor(), "more");
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(memo->Text(), "sample\r\nmore\r\n");
}

} // namespace
