// The hex view, driven as an operator drives it: rows of 16 bytes that also
// break where the device paused, the same rows as a hex save writes them,
// copying as hex text, no typing, the same byte in view across a switch, and
// jumps over a large history.
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "memo/document/hex_rows.h"
#include "memo/view/memo_display.h"
#include "memo/view/memo_hex_view.h"
#include "tests/memo/view/memo_fixture.h"

namespace {

constexpr history::Millis kT0 = 1714989600000; // some morning

// A row as "Save As" (hex) writes it.
QString SavedRow(uint64_t offset, const std::string &bytes)
{
    std::string row;
    history::AppendHexRow(offset, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                          memodisplay::HexRowCharacters, row);
    return QString::fromStdString(row);
}

class HexView : public MemoTest {
protected:
    void Append(const std::string &bytes, history::Millis time)
    {
        View()->AppendReceived(bytes.data(), bytes.size(), time);
    }
    MemoHexView *Hex()
    {
        MemoHexView *hex = View()->HexWidget();
        EXPECT_NE(hex, nullptr);
        return hex;
    }
    void ShowHex()
    {
        Show();
        View()->SetHexView(true);
        View()->Refresh();
    }
    // Presses at the start of one byte's cell and releases at the end of another's.
    void DragOverBytes(uint64_t first, uint64_t last)
    {
        QWidget *surface = Hex()->viewport();
        const QRect from = Hex()->ByteRect(first), to = Hex()->ByteRect(last);
        ASSERT_TRUE(from.isValid() && to.isValid());
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(from.left() + 1, from.center().y()));
        QTest::mouseMove(surface, QPoint(to.right(), to.center().y()));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(to.right(), to.center().y()));
    }
};

TEST_F(HexView, RowsBreakAfterSixteenBytesAndWhereTheDevicePaused)
{
    Append("0123456789ABCDEFGHIJ", kT0);
    Append("kl", kT0 + 49);                      // no pause: the row goes on
    Append("Hi\r\n\xD6\xD0\x01", kT0 + 49 + 50); // a pause: a row of its own
    ShowHex();
    ASSERT_EQ(Hex()->RowCount(), 3u);
    EXPECT_EQ(Hex()->RowText(0), SavedRow(0, "0123456789ABCDEF"));
    EXPECT_EQ(Hex()->RowText(1), SavedRow(16, "GHIJkl"));
    EXPECT_EQ(Hex()->RowText(2), SavedRow(22, "Hi\r\n\xD6\xD0\x01"));
    EXPECT_TRUE(Hex()->RowText(2).endsWith(U16(u"Hi\u240D\u240A中\u2401"))) << Hex()->RowText(2).toStdString();
    EXPECT_TRUE(Hex()->RowText(1).startsWith("00000010  47 48 49 4A 6B 6C    ")) << Hex()->RowText(1).toStdString();

    // With times shown, each row carries its first byte's time.
    View()->SetShowTimes(true);
    const QString clock = QString::fromStdString(history::ClockText(kT0 + 49 + 50));
    EXPECT_EQ(Hex()->RowText(2), clock + "  " + SavedRow(22, "Hi\r\n\xD6\xD0\x01"));
    EXPECT_TRUE(Hex()->RowText(1).startsWith(QString::fromStdString(history::ClockText(kT0)) + "  00000010"));
}

TEST_F(HexView, SelectingAndCopyingGivesTheHexOfTheSelectedBytes)
{
    Append("Hello world\r\n\xD6\xD0", kT0);
    ShowHex();
    Hex()->setFocus();
    DragOverBytes(0, 4);
    EXPECT_EQ(View()->AnchorOffset(), 0u);
    EXPECT_EQ(View()->CaretOffset(), 5u);
    QTest::keyClick(Hex(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "48 65 6C 6C 6F");

    // Shift and the arrows extend it; a pair is selected whole.
    QTest::keyClick(Hex(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(Hex(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(Hex(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(Hex(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "0D 0A D6 D0");

    QTest::keyClick(Hex(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Hex(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "48 65 6C 6C 6F 20 77 6F 72 6C 64 0D 0A D6 D0");
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain"),
              QByteArray("48 65 6C 6C 6F 20 77 6F 72 6C 64 0D 0A D6 D0"));
    EXPECT_EQ(memo->Text(), "Hello world\r\n\xD6\xD0");
}

TEST_F(HexView, TypingChangesNothing)
{
    Append("abc\r\n", kT0);
    ShowHex();
    Hex()->setFocus();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return Hex()->hasFocus(); }));
    QApplication::clipboard()->setText("pasted");
    QTest::keyClick(Hex(), Qt::Key_Right);
    QTest::keyClicks(Hex(), "xyz");
    QTest::keyClicks(View(), "xyz"); // keys sent to the memo act on the view shown
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Return, Qt::NoModifier},
                                         {Qt::Key_Backspace, Qt::NoModifier},
                                         {Qt::Key_Delete, Qt::NoModifier},
                                         {Qt::Key_Tab, Qt::NoModifier},
                                         {Qt::Key_V, Qt::ControlModifier},
                                         {Qt::Key_X, Qt::ControlModifier},
                                         {Qt::Key_Z, Qt::ControlModifier}})
        QTest::keyClick(Hex(), key, modifiers);
    Commit(U16(u"中"));
    QInputMethodEvent composed;
    composed.setCommitString(U16(u"文"));
    QCoreApplication::sendEvent(Hex(), &composed);
    EXPECT_EQ(memo->Text(), "abc\r\n");

    // The memo's own commands act as the hex view's: no edits, hex copies.
    View()->SelectAll();
    View()->Cut();
    View()->Paste();
    View()->DeleteSelection();
    View()->Undo();
    EXPECT_EQ(memo->Text(), "abc\r\n");
    View()->Copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "61 62 63 0D 0A");
}

class LongHexView : public HexView {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 20000; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        Append(text, kT0);
        Show();
        View()->activateWindow();
        View()->setFocus();
        ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return View()->hasFocus(); }));
        View()->Refresh();
    }
    std::string text;
};

TEST_F(LongHexView, SwitchingViewsKeepsTheSameByteInViewAndTheSelection)
{
    View()->verticalScrollBar()->setValue(5000);
    const uint64_t line5000 = text.find("line 5000\r\n");
    ASSERT_EQ(View()->TopOffset(), line5000);
    View()->SelectBytes(line5000 + 2, line5000 + 7);
    View()->verticalScrollBar()->setValue(5000);

    View()->SetHexView(true);
    const uint64_t top = Hex()->TopRow();
    EXPECT_LE(Hex()->RowStart(top), line5000);
    EXPECT_GT(Hex()->RowEnd(top), line5000);
    EXPECT_EQ(QApplication::focusWidget(), Hex()); // the focus went with the view
    EXPECT_EQ(View()->AnchorOffset(), line5000 + 2);
    EXPECT_EQ(View()->CaretOffset(), line5000 + 7);

    // Down a few rows in the hex view, then back: the text view shows the
    // hex view's top byte at its top.
    QWheelEvent wheel(QPointF(10, 10), Hex()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Hex()->viewport(), &wheel);
    const uint64_t hexTop = Hex()->TopOffset();
    EXPECT_GT(hexTop, line5000);
    View()->SetHexView(false);
    const textstore::Paragraph shown = View()->Store().ParagraphOf(View()->TopOffset());
    EXPECT_LE(shown.start, hexTop);
    EXPECT_GT(shown.end, hexTop);
    EXPECT_EQ(QApplication::focusWidget(), View());
    EXPECT_EQ(View()->AnchorOffset(), line5000 + 2);
    EXPECT_EQ(View()->CaretOffset(), line5000 + 7);
}

// Like the text view: the end comes into view after appends, ctrl+Home and
// ctrl+End jump over the whole history.
TEST_F(HexView, FollowsAppendsAndJumpsOverALargeHistory)
{
    Show();
    View()->SetHexView(true);
    Hex()->setFocus();
    // 16 MiB in 4 KiB chunks, each after a pause: a million rows and 4096 frames.
    std::string chunk(4096, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 7);
    const int chunks = 4096;
    for (int i = 0; i < chunks; ++i) {
        Append(chunk, kT0 + history::Millis(i) * 60);
        if (i % 512 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return Hex()->CaretInView(); }));
    const uint64_t size = uint64_t(chunks) * chunk.size();
    EXPECT_EQ(Hex()->RowCount(), size / 16);
    EXPECT_EQ(View()->CaretOffset(), size); // the whole text selected, as in the text view
    EXPECT_EQ(View()->AnchorOffset(), 0u);
    EXPECT_EQ(Hex()->verticalScrollBar()->value(), Hex()->verticalScrollBar()->maximum());

    QTest::keyClick(Hex(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Hex()->TopRow(), 0u);
    EXPECT_TRUE(Hex()->RowText(0).startsWith("00000000  00 07 0E 15"));
    EXPECT_TRUE(Hex()->CaretInView());
    QTest::keyClick(Hex(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(Hex()->CaretInView());
    EXPECT_EQ(Hex()->RowStart(Hex()->RowCount() - 1), size - 16);
    EXPECT_TRUE(Hex()->RowText(Hex()->RowCount() - 1).startsWith("00FFFFF0  "));

    // Page up leaves the end; the next append brings it back.
    const uint64_t endTop = Hex()->TopRow();
    QTest::keyClick(Hex(), Qt::Key_PageUp);
    QTest::keyClick(Hex(), Qt::Key_PageUp);
    EXPECT_LT(Hex()->TopRow() + 10, endTop);
    Append("tail", kT0 + history::Millis(chunks) * 60 + 1000);
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return Hex()->CaretInView(); }));
    EXPECT_EQ(View()->CaretOffset(), size + 4);
    EXPECT_TRUE(Hex()->RowText(Hex()->RowCount() - 1).startsWith("01000000  74 61 69 6C"));
}

// The right-click menu has a read-only view's items, then the items others add.
TEST_F(HexView, RightClickOffersCopyAndSelectAllThenTheAddedItems)
{
    Append("abc", kT0);
    ShowHex();
    int hooked = 0;
    View()->OnContextMenu = [&](QMenu &menu) {
        ++hooked;
        menu.addAction("extra");
    };
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *menu = Hex()->findChild<QMenu *>();
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                seen << a->text().remove('&') + (a->isEnabled() ? "+" : "-");
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), Hex()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(Hex()->viewport(), &event);
    EXPECT_EQ(hooked, 1);
    // Qt's own Chinese texts (the test main installs the translation, as the program does).
    EXPECT_EQ(seen, QString::fromUtf8("复制(C)+ 全选+ extra+").split(' ')) << seen.join(',').toStdString();
}

} // namespace
