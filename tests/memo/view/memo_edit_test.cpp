// The memo driven as an operator drives it: typing (also through an input
// method), Enter, deleting, selecting with keys and mouse, the clipboard,
// undo, the right-click menu, scrolling and jumping through a long text.
#include <functional>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "tests/memo/view/memo_fixture.h"

namespace {

void Key(QWidget *w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(w, key, modifiers);
}

TEST_F(MemoTest, TypedTextStaysAndTheNextChunkFollowsIt)
{
    Receive({"recv\n"});
    PutCaret(memo->GetTextLen());
    QTest::keyClicks(View(), "typed");
    Key(View(), Qt::Key_Return);
    Commit(U16(u"中"));
    memo->AppendReceived("\xD6"); // a pair split around the operator's typing
    PutCaret(memo->GetTextLen()); // the append selected everything
    QTest::keyClicks(View(), "!");
    memo->AppendReceived("\xD0more");
    EXPECT_EQ(memo->Text(), "recv\ntyped\r\n\xD6\xD0\xD6!\xD0more");
    EXPECT_EQ(memo->SelStart(), 0);
}

struct EditCase {
    const char *name;
    std::string received;
    int caret; // text position
    std::function<void(MemoView *)> edit;
    std::string text; // Text() afterwards
};

class MemoEdit : public MemoTest, public testing::WithParamInterface<EditCase> {};

TEST_P(MemoEdit, KeepsTheReceivedLineBreaks)
{
    const EditCase &c = GetParam();
    Receive({c.received});
    PutCaret(c.caret);
    c.edit(View());
    EXPECT_EQ(memo->Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemoEdit,
    testing::Values(
        EditCase{"EnterMidLine", "ab\ncd\n", 1, [](MemoView *v) { Key(v, Qt::Key_Return); }, "a\r\nb\ncd\n"},
        EditCase{"EnterAtLineStart", "ab\ncd\r", 3, [](MemoView *v) { Key(v, Qt::Key_Return); }, "ab\n\r\ncd\r"},
        EditCase{"BackspaceAtLineStart", "ab\ncd\rx", 3, [](MemoView *v) { Key(v, Qt::Key_Backspace); }, "abcd\rx"},
        EditCase{"BackspaceTakesCrLfWhole", "ab\r\ncd", 4, [](MemoView *v) { Key(v, Qt::Key_Backspace); }, "abcd"},
        EditCase{"BackspaceTakesAPairWhole", "a\xD6\xD0z", 2, [](MemoView *v) { Key(v, Qt::Key_Backspace); }, "az"},
        EditCase{"DeleteAtLineEnd", "ab\ncd\rx", 2, [](MemoView *v) { Key(v, Qt::Key_Delete); }, "abcd\rx"},
        EditCase{"DeleteAtTheEndDoesNothing", "ab", 2, [](MemoView *v) { Key(v, Qt::Key_Delete); }, "ab"},
        EditCase{"PasteLinesMidLine", "ab\ncd", 1,
                 [](MemoView *v) {
                     QApplication::clipboard()->setText("X\nY");
                     Key(v, Qt::Key_V, Qt::ControlModifier);
                 },
                 "aX\r\nYb\ncd"},
        EditCase{"TypeOverLinesSelected", "ab\ncd\ref\n", 1,
                 [](MemoView *v) {
                     v->SetSelLength(3); // "b", the LF, "c"
                     QTest::keyClicks(v, "Z");
                 },
                 "aZd\ref\n"},
        EditCase{"ShiftArrowsSelectAcrossAPairAndCrLf", "a\xD6\xD0\r\nb", 0,
                 [](MemoView *v) {
                     Key(v, Qt::Key_Right);
                     for (int i = 0; i < 2; ++i)
                         Key(v, Qt::Key_Right, Qt::ShiftModifier); // 中, then the CR LF
                     Key(v, Qt::Key_X, Qt::ControlModifier);
                     Key(v, Qt::Key_End);
                     Key(v, Qt::Key_V, Qt::ControlModifier); // pastes the very bytes
                 },
                 "ab\xD6\xD0\r\n"},
        EditCase{"UndoPutsBackWhatWasTypedAndDeleted", "abc", 1,
                 [](MemoView *v) {
                     QTest::keyClicks(v, "xy");
                     Key(v, Qt::Key_Delete);
                     Key(v, Qt::Key_Z, Qt::ControlModifier); // the delete
                     Key(v, Qt::Key_Z, Qt::ControlModifier); // the typing, as one step
                 },
                 "abc"},
        EditCase{"SelectAllThenTypeReplacesEverything", "ab\ncd", 0,
                 [](MemoView *v) {
                     Key(v, Qt::Key_A, Qt::ControlModifier);
                     QTest::keyClicks(v, "q");
                 },
                 "q"}),
    [](const testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

TEST_F(MemoTest, EnterInASendMemoAddsCrLf)
{
    memo->SetText("sample\r\n");
    PutCaret(memo->GetTextLen());
    QTest::keyClicks(View(), "more");
    Key(View(), Qt::Key_Return);
    EXPECT_EQ(memo->Text(), "sample\r\nmore\r\n");
}

TEST_F(MemoTest, AnInputMethodComposesAtTheCaretAndCommitsGbk)
{
    memo->SetText("ab");
    PutCaret(1);
    QInputMethodEvent composing(U16(u"zhong"), {});
    QCoreApplication::sendEvent(View(), &composing);
    EXPECT_EQ(memo->Text(), "ab"); // nothing is in the text while composing
    Commit(U16(u"中文"));
    EXPECT_EQ(memo->Text(), "a\xD6\xD0\xCE\xC4"
                            "b");
    EXPECT_EQ(memo->SelStart(), 3);
    const QRect caret = static_cast<QWidget *>(View())->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GT(caret.height(), 0);
}

// ---- Mouse ----

TEST_F(MemoTest, ClickDragAndDoubleClickSelectWhatIsUnderThePointer)
{
    Show();
    memo->SetText("alpha beta gamma\r\nsecond line");
    QWidget *surface = View()->viewport();
    const QRect first = View()->CaretRect(); // the caret is at the start
    ASSERT_TRUE(first.isValid());
    const QFontMetrics metrics(View()->font());
    const int y = first.center().y();
    const int x0 = first.left() + metrics.horizontalAdvance("alpha ") + 1;
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(x0, y));
    EXPECT_EQ(View()->CaretOffset(), 6u);
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(x0, y));
    QTest::mouseMove(surface, QPoint(x0 + metrics.horizontalAdvance("beta"), y));
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(x0 + metrics.horizontalAdvance("beta"), y));
    EXPECT_EQ(memo->SelStart(), 6);
    EXPECT_EQ(memo->SelLength(), 4);
    QTest::mouseDClick(surface, Qt::LeftButton, {},
                       QPoint(first.left() + metrics.horizontalAdvance("alpha beta ga"), y));
    EXPECT_EQ(memo->SelStart(), 11);
    EXPECT_EQ(memo->SelLength(), 5); // "gamma"
}

// The right-click menu a desktop text field has, enabled as the state allows.
TEST_F(MemoTest, RightClickOffersTheTextFieldMenu)
{
    Show();
    memo->SetText("abc");
    memo->SetSelStart(0);
    memo->SetSelLength(2);
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *menu = View()->findChild<QMenu *>();
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                seen << a->text().remove('&') + (a->isEnabled() ? "+" : "-");
        for (QAction *a : menu->actions())
            if (a->text().remove('&') == QString::fromUtf8("剪切(T)"))
                a->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), View()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(View()->viewport(), &event); // where a right click lands
    // Qt's own Chinese texts (the test main installs the translation, as the program does).
    EXPECT_EQ(seen, QString::fromUtf8("撤消(U)- 剪切(T)+ 复制(C)+ 粘贴(P)- 删除+ 全选+").split(' '))
        << seen.join(',').toStdString();
    EXPECT_EQ(memo->Text(), "c");
    EXPECT_EQ(QApplication::clipboard()->text(), "ab");
}

// A panel's own items come after the standard ones and work like them.
TEST_F(MemoTest, RightClickMenuTakesThePanelsItemsAfterItsOwn)
{
    Show();
    memo->SetText("abc");
    int triggered = 0;
    View()->OnContextMenu = [&](QMenu &menu) {
        menu.addSeparator();
        menu.addAction("Panel item", [&] { ++triggered; });
    };
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *menu = View()->findChild<QMenu *>();
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                seen << a->text().remove('&');
        menu->actions().back()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), View()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(View()->viewport(), &event);
    EXPECT_EQ(seen, QString::fromUtf8("撤消(U) 剪切(T) 复制(C) 粘贴(P) 删除 全选").split(' ') << "Panel item")
        << seen.join(',').toStdString();
    EXPECT_EQ(triggered, 1);
}

// The selection is painted while the memo has the focus, and only then.
TEST_F(MemoTest, TheSelectionShowsOnlyWhileFocused)
{
    Show();
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    memo->SetText("selected text");
    memo->SetSelLength(memo->GetTextLen());
    const QColor highlight = View()->palette().color(QPalette::Active, QPalette::Highlight);
    auto highlighted = [&] {
        const QImage image = View()->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == highlight;
        return n;
    };
    View()->activateWindow();
    View()->setFocus();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->hasFocus(); }));
    EXPECT_GT(highlighted(), 50);
    other.activateWindow();
    other.setFocus();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return !View()->hasFocus(); }));
    EXPECT_EQ(highlighted(), 0);
}

// ---- Scrolling through a long text ----

class LongMemo : public MemoTest {
protected:
    void SetUp() override
    {
        Show();
        View()->setFocus();
        for (int i = 0; i < 20000; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        memo->AppendReceived(text);
        View()->Refresh();
    }
    std::string text;
};

TEST_F(LongMemo, CtrlHomeAndCtrlEndJumpToEitherEnd)
{
    EXPECT_TRUE(View()->CaretInView());
    Key(View(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(View()->CaretOffset(), 0u);
    EXPECT_EQ(View()->TopParagraphText(), "line 0");
    EXPECT_EQ(View()->verticalScrollBar()->value(), 0);
    Key(View(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(View()->CaretOffset(), text.size());
    EXPECT_TRUE(View()->CaretInView());
    EXPECT_EQ(View()->verticalScrollBar()->value(), View()->verticalScrollBar()->maximum());
}

TEST_F(LongMemo, PagesArrowsWheelAndScrollBarMoveTheView)
{
    Key(View(), Qt::Key_Home, Qt::ControlModifier);
    Key(View(), Qt::Key_PageDown);
    const QString afterPage = View()->TopParagraphText();
    EXPECT_NE(afterPage, "line 0");
    EXPECT_TRUE(View()->CaretInView());
    Key(View(), Qt::Key_PageUp);
    EXPECT_EQ(View()->TopParagraphText(), "line 0");
    Key(View(), Qt::Key_Down, Qt::ShiftModifier);
    Key(View(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(memo->SelStart(), 0);
    EXPECT_EQ(memo->SelLength(), int(std::string("line 0\r\nline 1\r\n").size()));

    QWheelEvent wheel(QPointF(10, 10), View()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(View()->viewport(), &wheel);
    EXPECT_EQ(View()->TopParagraphText(), QString("line %1").arg(QApplication::wheelScrollLines()));

    View()->verticalScrollBar()->setValue(10000);
    EXPECT_EQ(View()->TopParagraphText(), "line 10000");
    View()->verticalScrollBar()->setValue(View()->verticalScrollBar()->maximum());
    EXPECT_EQ(View()->ShownText(View()->ParagraphCount() - 2, 1), "line 19999\n");
}

TEST_F(LongMemo, TypingInTheMiddleOfHistoryKeepsEverythingAround)
{
    View()->verticalScrollBar()->setValue(5000);
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, QPoint(MemoView::kMargin + 1, MemoView::kMargin + 2));
    const std::string before = text.substr(0, text.find("line 5000\r\n"));
    EXPECT_EQ(View()->CaretOffset(), before.size());
    QTest::keyClicks(View(), "typed ");
    EXPECT_TRUE(memo->Text() == before + "typed " + text.substr(before.size()));
    EXPECT_EQ(View()->TopParagraphText(), "typed line 5000");
}

} // namespace
