// The memo as screen readers reach it: the text, caret and selection through
// Qt's accessible interfaces, edits through them, and the notices of change.
#include <string>
#include <vector>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>

#include "memo/view/gbk_display.h"
#include "memo/view/memo_accessible.h"
#include "tests/memo/view/memo_fixture.h"
#include "tests/support/qt_wait_until.h"

namespace {

class MemoAccessibleTest : public MemoTest {
protected:
    QAccessibleInterface *Iface() { return QAccessible::queryAccessibleInterface(View()); }
    QAccessibleTextInterface *TextIface() { return Iface()->textInterface(); }
    QAccessibleEditableTextInterface *EditIface() { return Iface()->editableTextInterface(); }
    QString All() { return TextIface()->text(0, TextIface()->characterCount()); }
    // The text as the view paints it: each break one '\n'.
    static QString AsPainted(QString text)
    {
        text.replace(U16(u"\r\n"), U16(u"\n"));
        text.replace(u'\r', u'\n');
        return text;
    }
};

// A character's bytes back: a break byte is itself.
std::string BytesOf(const QString &text)
{
    std::string out;
    char bytes[2];
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n')
            out += char(c.unicode());
        else
            out.append(bytes, std::size_t(gbk::CharBytes(c.unicode(), bytes)));
    }
    return out;
}

TEST_F(MemoAccessibleTest, AnswersAsAnEditableMultiLineText)
{
    QAccessibleInterface *iface = Iface();
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_NE(iface->textInterface(), nullptr);
    EXPECT_NE(iface->editableTextInterface(), nullptr);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_TRUE(iface->state().editable);
    EXPECT_FALSE(iface->state().readOnly);
}

TEST_F(MemoAccessibleTest, EveryByteValueIsOneCharacterThatMapsBackToIt)
{
    // Each byte followed by a space, which is no pair's trail.
    std::string bytes;
    QString expected;
    for (int b = 0; b < 256; ++b) {
        bytes += char(b);
        bytes += ' ';
        expected += b == '\r' || b == '\n' ? QChar(char16_t(b)) : QChar(gbk::ByteChar(static_cast<unsigned char>(b)));
        expected += u' ';
    }
    memo->AppendReceived(bytes);
    EXPECT_EQ(TextIface()->characterCount(), 512);
    const QString text = All();
    EXPECT_EQ(text, expected);
    EXPECT_EQ(BytesOf(text), bytes);
    EXPECT_EQ(AsPainted(text), Shown());
    EXPECT_EQ(memo->Text(), bytes);
}

TEST_F(MemoAccessibleTest, PairsBreaksAndCutsCountAsTheMemoCounts)
{
    const std::string longLine(3000, 'L'); // cut into paragraphs by the store
    const struct {
        std::string bytes;
        QString text;
    } cases[] = {
        {"\xD6\xD0"
         "A\r\nB",
         U16(u"中A\r\nB")},
        {"a\rb\nc\n\rd", U16(u"a\rb\nc\n\rd")},
        {"x\x81\x20y", U16(u"x") + QChar(gbk::ByteChar(0x81)) + U16(u" y")},
        {"end\xD6", U16(u"end") + QChar(gbk::ByteChar(0xD6))},
        {longLine + "\xD6\xD0\r\n" + longLine, QString(3000, u'L') + U16(u"中\r\n") + QString(3000, u'L')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        memo->SetText(c.bytes);
        EXPECT_EQ(All(), c.text);
        EXPECT_EQ(BytesOf(All()), c.bytes);
        EXPECT_EQ(AsPainted(All()), Shown());
        // Offsets are the memo's text positions.
        View()->SelectAll();
        int start = -1, end = -1;
        TextIface()->selection(0, &start, &end);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, TextIface()->characterCount());
        EXPECT_EQ(uint64_t(end), View()->SelLength());
    }
}

TEST_F(MemoAccessibleTest, RangesReadInPiecesMatchTheWhole)
{
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes += "row " + std::to_string(i) + " \xD6\xD0\xCE\xC4 " + std::string(std::size_t(i * 37), 'z') + "\r\n";
    bytes += "\x81"; // a lone lead at the very end
    memo->SetText(bytes);
    const QString whole = All();
    const int count = TextIface()->characterCount();
    ASSERT_EQ(whole.size(), count);
    const int lf = int(whole.indexOf(u'\n', 100));
    const struct {
        int start, end;
    } ranges[] = {{0, 1},          {0, 7},    {lf, lf + 1}, {lf - 1, lf + 5}, {lf, lf}, {999, 2500}, {count - 3, count},
                  {count - 1, -1}, {5, count}};
    for (const auto &r : ranges) {
        SCOPED_TRACE(std::to_string(r.start) + ".." + std::to_string(r.end));
        const int end = r.end < 0 ? count : r.end;
        EXPECT_EQ(TextIface()->text(r.start, r.end), whole.mid(r.start, end - r.start));
    }
}

TEST_F(MemoAccessibleTest, ALargeHistoryIsAnsweredInBoundedPieces)
{
    std::string chunk;
    for (int i = 0; i < 4096; ++i)
        chunk += "line " + std::to_string(100000 + i) + "\r\n";
    const std::size_t chunks = (8u << 20) / chunk.size();
    for (std::size_t i = 0; i < chunks; ++i)
        memo->AppendReceived(chunk);
    const int count = TextIface()->characterCount();
    ASSERT_EQ(uint64_t(count), chunks * chunk.size());

    const QString value = Iface()->text(QAccessible::Value);
    EXPECT_EQ(value.size(), MemoAccessible::kMaxTextChars);
    EXPECT_EQ(value, TextIface()->text(count - MemoAccessible::kMaxTextChars, count));
    EXPECT_TRUE(value.endsWith(U16(u"line 104095\r\n")));
    EXPECT_EQ(TextIface()->text(0, -1).size(), MemoAccessible::kMaxTextChars);

    int start = -1, end = -1;
    const int middle = count / 2;
    const QString line = TextIface()->textAtOffset(middle, QAccessible::LineBoundary, &start, &end);
    EXPECT_TRUE(line.startsWith(U16(u"line 1")) && line.endsWith(U16(u"\r\n"))) << line.toStdString();
    EXPECT_EQ(line.size(), 13);
    EXPECT_LE(start, middle);
    EXPECT_GT(end, middle);
    EXPECT_EQ(line, TextIface()->text(start, end));
}

TEST_F(MemoAccessibleTest, CharactersWordsAndLinesAroundAnOffset)
{
    memo->SetText("alpha beta\r\ngamma\n\xD6\xD0\xCE\xC4 x");
    const QString whole = All(); // "alpha beta\r\ngamma\n中文 x"
    const struct {
        int offset;
        QAccessible::TextBoundaryType type;
        QString at, before, after;
    } cases[] = {
        {0, QAccessible::CharBoundary, U16(u"a"), U16(u""), U16(u"l")},
        {7, QAccessible::WordBoundary, U16(u"beta"), U16(u" "), U16(u"\r\n")},
        {0, QAccessible::WordBoundary, U16(u"alpha"), U16(u""), U16(u" ")},
        {3, QAccessible::LineBoundary, U16(u"alpha beta\r\n"), U16(u""), U16(u"gamma\n")},
        {11, QAccessible::LineBoundary, U16(u"alpha beta\r\n"), U16(u""), U16(u"gamma\n")},
        {13, QAccessible::LineBoundary, U16(u"gamma\n"), U16(u"alpha beta\r\n"), U16(u"中文 x")},
        {int(whole.size()), QAccessible::LineBoundary, U16(u"中文 x"), U16(u"gamma\n"), U16(u"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " kind " + std::to_string(int(c.type)));
        int start = -1, end = -1;
        const QString at = TextIface()->textAtOffset(c.offset, c.type, &start, &end);
        EXPECT_EQ(at, c.at);
        EXPECT_EQ(whole.mid(start, end - start), at);
        EXPECT_EQ(TextIface()->textBeforeOffset(c.offset, c.type, &start, &end), c.before);
        EXPECT_EQ(whole.mid(start, end - start), c.before);
        EXPECT_EQ(TextIface()->textAfterOffset(c.offset, c.type, &start, &end), c.after);
        EXPECT_EQ(whole.mid(start, end - start), c.after);
    }
}

TEST_F(MemoAccessibleTest, CaretAndSelectionAreTheMemos)
{
    Show();
    memo->SetText("\xD6\xD0\xCE\xC4 ab\r\ncd");
    QAccessibleTextInterface *text = TextIface();
    memo->SetSelStart(3);
    EXPECT_EQ(text->cursorPosition(), 3);
    EXPECT_EQ(text->selectionCount(), 0);

    text->setCursorPosition(5);
    EXPECT_EQ(View()->SelStart(), 5u);
    EXPECT_EQ(View()->SelLength(), 0u);

    text->setSelection(0, 1, 7);
    EXPECT_EQ(View()->SelStart(), 1u);
    EXPECT_EQ(View()->SelLength(), 6u);
    int start = -1, end = -1;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(text->cursorPosition(), 7);
    EXPECT_EQ(text->text(start, end), U16(u"文 ab\r\n"));

    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(text->cursorPosition(), 7);

    // Between CR and LF is no place for the caret: the end goes to the CR.
    text->setSelection(0, 1, 6);
    text->selection(0, &start, &end);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(text->cursorPosition(), 5);

    text->addSelection(9, 0); // reversed and past the end: clamped
    EXPECT_EQ(View()->SelStart(), 0u);
    EXPECT_EQ(View()->SelLength(), 9u);

    const QRect rect = text->characterRect(1); // a wide character
    ASSERT_FALSE(rect.isEmpty());
    EXPECT_EQ(text->offsetAtPoint(QPoint(rect.left() + 1, rect.center().y())), 1);
}

TEST_F(MemoAccessibleTest, EditsGoThroughTheTypingPath)
{
    Show();
    memo->SetText("abc\r\ndef");
    TMemo typed(nullptr);
    typed.SetText("abc\r\ndef");
    typed.View()->setFocus();
    typed.SetSelStart(3);
    QInputMethodEvent commit;
    commit.setCommitString(U16(u"中\n"));
    QCoreApplication::sendEvent(typed.View(), &commit);

    EditIface()->insertText(3, U16(u"中\n"));
    EXPECT_EQ(memo->Text(), typed.Text());
    EXPECT_EQ(memo->Text(), "abc\xD6\xD0\r\n\r\ndef");
    EXPECT_EQ(TextIface()->cursorPosition(), 6);
    ASSERT_TRUE(View()->CanUndo());
    View()->Undo();
    EXPECT_EQ(memo->Text(), "abc\r\ndef");

    EditIface()->deleteText(1, 3);
    EXPECT_EQ(memo->Text(), "a\r\ndef");
    EditIface()->replaceText(3, 6, U16(u"文x"));
    EXPECT_EQ(memo->Text(), "a\r\n\xCE\xC4x");
    Iface()->setText(QAccessible::Value, U16(u"new"));
    EXPECT_EQ(memo->Text(), "new");
}

TEST_F(MemoAccessibleTest, TheHexViewIsReadOnly)
{
    Show();
    memo->SetText("abc\r\n\xD6\xD0");
    memo->SetHexView(true);
    EXPECT_TRUE(Iface()->state().readOnly);
    EXPECT_FALSE(Iface()->state().editable);
    EditIface()->insertText(1, U16(u"x"));
    EditIface()->deleteText(0, 2);
    EditIface()->replaceText(0, 2, U16(u"y"));
    Iface()->setText(QAccessible::Value, U16(u"z"));
    EXPECT_EQ(memo->Text(), "abc\r\n\xD6\xD0");
    EXPECT_EQ(All(), U16(u"abc\r\n中")); // still read
    TextIface()->setSelection(0, 1, 3);
    EXPECT_EQ(View()->SelLength(), 2u);
    memo->SetHexView(false);
    EXPECT_FALSE(Iface()->state().readOnly);
}

// ---- Notices ----

struct Notice {
    QAccessible::Event type = QAccessible::InvalidEvent;
    int position = -1;
    QString removed, inserted;
    int selStart = -1, selEnd = -1;
};
std::vector<Notice> notices;

void Record(QAccessibleEvent *event)
{
    Notice n;
    n.type = event->type();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        n.position = e->changePosition();
        n.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        n.position = e->changePosition();
        n.removed = e->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        n.position = e->changePosition();
        n.removed = e->textRemoved();
        n.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextCaretMoved:
        n.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        n.selStart = e->selectionStart();
        n.selEnd = e->selectionEnd();
        break;
    }
    default:
        return;
    }
    notices.push_back(n);
}

class MemoAccessibleNoticeTest : public MemoAccessibleTest {
protected:
    void SetUp() override
    {
        notices.clear();
        MemoAccessibleNotices::SetTestListener(Record);
        Show();
    }
    void TearDown() override { MemoAccessibleNotices::SetTestListener(nullptr); }
    std::vector<Notice> Of(QAccessible::Event type)
    {
        std::vector<Notice> out;
        for (const Notice &n : notices)
            if (n.type == type)
                out.push_back(n);
        return out;
    }
    // Lets the frame's notices go out: the caret goes to the end with every append.
    void AwaitCaretAt(int position)
    {
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] {
            const auto moves = Of(QAccessible::TextCaretMoved);
            return !moves.empty() && moves.back().position == position;
        }));
    }
};

TEST_F(MemoAccessibleNoticeTest, AppendsAreToldOncePerFrame)
{
    memo->AppendReceived(std::string("start\r\n"));
    AwaitCaretAt(7);
    notices.clear();

    for (int i = 0; i < 100; ++i)
        memo->AppendReceived(std::string("ab"));
    AwaitCaretAt(207);
    const auto inserts = Of(QAccessible::TextInserted);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0].position, 7);
    EXPECT_EQ(inserts[0].inserted, U16(u"ab").repeated(100));
    const auto selections = Of(QAccessible::TextSelectionChanged);
    ASSERT_FALSE(selections.empty());
    EXPECT_EQ(selections.back().selStart, 0);
    EXPECT_EQ(selections.back().selEnd, 207);

    notices.clear();
    memo->AppendReceived(std::string("z"));
    AwaitCaretAt(208);
    ASSERT_EQ(Of(QAccessible::TextInserted).size(), 1u);
    EXPECT_EQ(Of(QAccessible::TextInserted)[0].position, 207);
    EXPECT_EQ(Of(QAccessible::TextInserted)[0].inserted, U16(u"z"));
}

TEST_F(MemoAccessibleNoticeTest, APairCompletedByTheNextChunkIsToldAsAChange)
{
    memo->AppendReceived(std::string("x\xD6"));
    AwaitCaretAt(2);
    notices.clear();
    memo->AppendReceived(std::string("\xD0y"));
    AwaitCaretAt(3);
    EXPECT_TRUE(Of(QAccessible::TextInserted).empty());
    const auto updates = Of(QAccessible::TextUpdated);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].position, 1);
    EXPECT_EQ(updates[0].removed, QString(QChar(gbk::ByteChar(0xD6))));
    EXPECT_EQ(updates[0].inserted, U16(u"中y"));
}

TEST_F(MemoAccessibleNoticeTest, AFloodIsToldByItsNewestCharacters)
{
    const std::string flood(3 * MemoAccessibleNotices::kMaxNoticeChars, 'f');
    memo->AppendReceived(flood + "tail");
    const int count = int(flood.size()) + 4;
    AwaitCaretAt(count);
    const auto inserts = Of(QAccessible::TextInserted);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0].inserted.size(), qsizetype(MemoAccessibleNotices::kMaxNoticeChars));
    EXPECT_EQ(inserts[0].position + int(inserts[0].inserted.size()), count);
    EXPECT_TRUE(inserts[0].inserted.endsWith(U16(u"ftail")));
}

TEST_F(MemoAccessibleNoticeTest, EditsAndMovesAreToldAsTheyHappen)
{
    memo->SetText("hello world");
    notices.clear();

    EditIface()->insertText(5, U16(u",")); // told before the event loop turns
    ASSERT_EQ(Of(QAccessible::TextInserted).size(), 1u);
    EXPECT_EQ(Of(QAccessible::TextInserted)[0].position, 5);
    EXPECT_EQ(Of(QAccessible::TextInserted)[0].inserted, U16(u","));
    ASSERT_FALSE(Of(QAccessible::TextCaretMoved).empty());
    EXPECT_EQ(Of(QAccessible::TextCaretMoved).back().position, 6);

    notices.clear();
    EditIface()->deleteText(0, 6);
    ASSERT_EQ(Of(QAccessible::TextRemoved).size(), 1u);
    EXPECT_EQ(Of(QAccessible::TextRemoved)[0].position, 0);
    EXPECT_EQ(Of(QAccessible::TextRemoved)[0].removed, U16(u"hello,"));

    notices.clear();
    Commit(U16(u"中")); // typing: "中 world", caret after it
    ASSERT_EQ(Of(QAccessible::TextInserted).size(), 1u);
    EXPECT_EQ(Of(QAccessible::TextInserted)[0].inserted, U16(u"中"));

    // Moves within a frame are told once, by where the caret ends.
    notices.clear();
    memo->SetSelStart(3);
    AwaitCaretAt(3);
    memo->SetSelStart(4);
    memo->SetSelStart(3);
    memo->SetSelStart(5);
    AwaitCaretAt(5);
    const auto moves = Of(QAccessible::TextCaretMoved);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].position, 3);
    EXPECT_TRUE(Of(QAccessible::TextInserted).empty());

    notices.clear();
    View()->Undo(); // takes the typed character out again
    ASSERT_EQ(Of(QAccessible::TextRemoved).size(), 1u);
    EXPECT_EQ(Of(QAccessible::TextRemoved)[0].position, 0);
    EXPECT_EQ(Of(QAccessible::TextRemoved)[0].removed, U16(u"中"));
}

} // namespace
