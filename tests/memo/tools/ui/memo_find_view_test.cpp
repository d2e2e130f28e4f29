// What the find bar asks of the memo: a match selected and scrolled into
// view in either view, the other matches in view highlighted, a bottom edge
// kept free for the bar, and its items in the right-click menu.
#include <string>

#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include "memo/tools/ui/find_highlight.h"
#include "memo/view/memo_hex_view.h"
#include "tests/memo/view/memo_fixture.h"

namespace {

const QColor kFindYellow(0xFF, 0xE0, 0x70);

int Count(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

class FindView : public MemoTest {
protected:
    void SetUp() override
    {
        Show();
        View()->activateWindow();
        View()->setFocus();
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->hasFocus(); }));
        for (int i = 0; i < 5000; ++i)
            text += (i % 7 == 0 ? "frame OK " : "frame ") + std::to_string(i) + "\r\n";
        memo->AppendReceived(text);
        View()->Refresh();
    }
    QImage Grab() { return View()->viewport()->grab().toImage(); }
    std::string text;
};

TEST_F(FindView, AMatchIsSelectedAndScrolledIntoViewInEitherView)
{
    const uint64_t at = text.find("frame OK 700\r\n") + 6;
    View()->SelectBytes(at, at + 2);
    EXPECT_EQ(View()->AnchorOffset(), at);
    EXPECT_EQ(View()->CaretOffset(), at + 2);
    EXPECT_TRUE(View()->CaretInView());
    EXPECT_EQ(View()->ShownText(View()->Store().ParagraphOf(at).index, 1), "frame OK 700\n");

    // Ends inside a pair or a CR LF move out to take the unit whole.
    memo->SetText("ab\xD6\xD0\r\ncd");
    View()->SelectBytes(3, 5);
    EXPECT_EQ(View()->AnchorOffset(), 2u);
    EXPECT_EQ(View()->CaretOffset(), 6u);
    View()->SelectBytes(7, 4);
    EXPECT_EQ(View()->AnchorOffset(), 4u);
    EXPECT_EQ(View()->CaretOffset(), 7u);

    memo->SetText(AnsiString(text));
    memo->SetHexView(true);
    MemoHexView *hex = View()->HexWidget();
    View()->SelectBytes(at, at + 2);
    EXPECT_TRUE(hex->CaretInView());
    EXPECT_LE(hex->RowStart(hex->TopRow()), at);
    View()->SelectBytes(10, 12); // back up near the start
    EXPECT_EQ(hex->TopRow(), 0u);
}

TEST_F(FindView, TheOtherMatchesInViewAreHighlighted)
{
    memo->SetSelStart(0); // the append selected everything, which would cover the matches
    View()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(Count(Grab(), kFindYellow), 0);
    history::SearchPattern pattern;
    pattern.bytes = "ok";
    pattern.matchCase = false;
    View()->SetHighlight(memofind::HighlightMatches(pattern));
    const int lit = Count(Grab(), kFindYellow);
    EXPECT_GT(lit, 0);
    pattern.matchCase = true; // "ok" is not there as it is
    View()->SetHighlight(memofind::HighlightMatches(pattern));
    EXPECT_EQ(Count(Grab(), kFindYellow), 0);
    pattern.bytes = "OK";
    View()->SetHighlight(memofind::HighlightMatches(pattern));
    EXPECT_EQ(Count(Grab(), kFindYellow), lit);
    // Each "OK" in view: one line in seven of those shown.
    const int rows = View()->viewport()->height() / View()->fontMetrics().lineSpacing();
    const int oneMatch = lit / std::max(1, (rows + 6) / 7);
    EXPECT_GT(oneMatch, 10);

    // Far down the history, the matches there light up.
    View()->verticalScrollBar()->setValue(3500);
    EXPECT_GT(Count(Grab(), kFindYellow), 0);

    memo->SetHexView(true);
    MemoHexView *hex = View()->HexWidget();
    hex->verticalScrollBar()->setValue(0);
    // Hex patterns match any bytes: "0D 0A" lies in every row pair.
    pattern.bytes = "\r\n";
    pattern.anyByte = true;
    View()->SetHighlight(memofind::HighlightMatches(pattern));
    EXPECT_GT(Count(hex->viewport()->grab().toImage(), kFindYellow), 0);
    View()->SetHighlight(nullptr);
    EXPECT_EQ(Count(hex->viewport()->grab().toImage(), kFindYellow), 0);
}

// A widget over the memo's bottom edge hides no text for good: the view
// keeps the end in view above it.
TEST_F(FindView, TheBottomReserveKeepsTextAboveIt)
{
    const int before = View()->viewport()->height();
    View()->SetBottomReserve(30);
    EXPECT_EQ(View()->viewport()->height(), before - 30);
    memo->AppendReceived("last line\r\n");
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->CaretInView(); }));
    memo->SetHexView(true);
    MemoHexView *hex = View()->HexWidget();
    EXPECT_LE(hex->viewport()->geometry().bottom(), View()->height() - 30);
    memo->AppendReceived("more\r\n");
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return hex->CaretInView(); }));

    // A widget put into the memo stays above the hex view.
    QWidget bar(View());
    bar.setGeometry(0, View()->height() - 30, View()->width(), 30);
    bar.show();
    memo->SetHexView(false);
    memo->SetHexView(true);
    EXPECT_EQ(View()->childAt(bar.geometry().center()), &bar);

    View()->SetBottomReserve(0);
    EXPECT_EQ(View()->BottomReserve(), 0);
}

// The match stays visible while the operator types in the find bar, a
// widget inside the memo; elsewhere the selection hides as before.
TEST_F(FindView, TheSelectionShowsWhileTheFocusIsInAWidgetInsideTheMemo)
{
    QLineEdit bar(View());
    bar.setGeometry(0, View()->height() - 24, View()->width(), 24);
    bar.show();
    QLineEdit outside;
    outside.show();
    const uint64_t at = text.find("frame OK 700");
    View()->SelectBytes(at, at + 8);
    const QColor highlight = View()->palette().color(QPalette::Active, QPalette::Highlight);
    bar.setFocus();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return bar.hasFocus(); }));
    EXPECT_GT(Count(Grab(), highlight), 20);
    outside.activateWindow();
    outside.setFocus();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return outside.hasFocus(); }));
    EXPECT_EQ(Count(Grab(), highlight), 0);
}

TEST_F(FindView, OthersAddTheirItemsAfterTheTextFieldMenu)
{
    View()->OnContextMenu = [](QMenu &menu) { menu.addAction("find"); };
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *menu = View()->findChild<QMenu *>();
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                seen << a->text().remove('&');
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), View()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(View()->viewport(), &event);
    // Qt's own Chinese texts (the test main installs the translation, as the program does).
    EXPECT_EQ(seen, QString::fromUtf8("撤消(U) 剪切(T) 复制(C) 粘贴(P) 删除 全选 find").split(' '))
        << seen.join(',').toStdString();
}

} // namespace
