// Every text the window shows fits the room its control gives it at the
// layout's sizes: button captions, combo items, group box titles, edit
// texts and the network panel's status texts, measured in the control's own
// font against the content rectangle its style draws the text into.
#include <cmath>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRawFont>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTextLayout>
#include <QTimer>

#include "compat/vcl/codepage.h"
#include "compat/vcl/comctrls.h"
#include "compat/vcl/stdctrls.h"
#include "line/ui/network_reconnect.h"
#include "line/ui/port_settings_dialog.h"
#include "line/ui/serial_port_tools.h"
#include "memo/tools/ui/find_bar.h"
#include "memo/tools/ui/receive_tools.h"
#include "memo/view/memo.h"
#include "memo/view/memo_texts.h"
#include "memo/view/memo_view.h"
#include "send/ui/pacing_dialog.h"
#include "send/ui/send_file_progress.h"
#include "send/ui/send_tools.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

// The widest address the host field and the status texts can show.
const char *const kWidestAddress = "255.255.255.255";

// Whole pixels, rounded up: a fraction past the room is clipped too.
int textWidth(const QWidget *w, const QString &text)
{
    return int(std::ceil(QFontMetricsF(w->font()).horizontalAdvance(text)));
}

// Room for a push button's label.
int buttonRoom(const QPushButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
}

// Room for a pick-only combo box's current item: its edit field, less the
// pixel each side the label is drawn inside.
int comboRoom(const QComboBox *c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.subControls = QStyle::SC_All;
    return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width() - 2;
}

// Room for a line edit's text: its contents, less its text margins and the
// two pixels each side the edit keeps clear.
int editRoom(const QLineEdit *e)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins m = e->textMargins();
    return r.width() - m.left() - m.right() - 2 * 2;
}

// Room for a check box's label: its contents beside the indicator.
int checkRoom(const QCheckBox *c)
{
    QStyleOptionButton opt;
    opt.initFrom(c);
    opt.text = c->text();
    return c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
}

// The group box's title must lie inside the box.
QRect groupTitle(const QGroupBox *g)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.textAlignment = g->alignment();
    return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
}

// Room for a status panel's text: the label's contents less its indent.
int labelRoom(const QLabel *l) { return l->contentsRect().width() - l->indent() - 2 * l->margin(); }

class CaptionFit : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm1(Application);
        form->Show();
        ASSERT_TRUE(dctest::ProcessEventsUntil([this] { return form->Widget()->isVisible(); }));
    }
    void TearDown() override { delete form; }
    TForm1 *form = nullptr;
};

TEST_F(CaptionFit, EveryCaptionItemAndTextFitsItsControl)
{
    struct Row {
        std::string what;
        QWidget *widget;
        QString text;
        int room;
    };
    std::vector<Row> rows;

    const std::pair<const char *, TButton *> buttons[] = {{"Button1", form->Button1}, {"Button2", form->Button2},
                                                          {"Button3", form->Button3}, {"Button4", form->Button4},
                                                          {"Button5", form->Button5}, {"Button6", form->Button6}};
    for (const auto &[name, b] : buttons) {
        auto *w = static_cast<QPushButton *>(b->Widget());
        rows.push_back({name, w, w->text(), buttonRoom(w)});
    }
    // Button4's other captions: the client's and the running states'.
    auto *start = static_cast<QPushButton *>(form->Button4->Widget());
    for (const char *caption : {"连接", "断开", "停止"})
        rows.push_back({std::string("Button4 ") + caption, start, QString::fromUtf8(caption), buttonRoom(start)});
    // Button1's caption while the port is open.
    auto *open = static_cast<QPushButton *>(form->Button1->Widget());
    rows.push_back({"Button1 open", open, QString::fromUtf8("关闭串口"), buttonRoom(open)});

    const std::pair<const char *, TComboBox *> combos[] = {
        {"ComboBox1", form->ComboBox1}, {"ComboBox2", form->ComboBox2}, {"ComboBox3", form->ComboBox3}};
    for (const auto &[name, c] : combos) {
        auto *w = static_cast<QComboBox *>(c->Widget());
        for (int i = 0; i < w->count(); ++i)
            rows.push_back({std::string("item of ") + name, w, w->itemText(i), comboRoom(w)});
    }

    auto *host = static_cast<QLineEdit *>(form->Edit1->Widget());
    auto *port = static_cast<QLineEdit *>(form->Edit2->Widget());
    rows.push_back({"Edit1 stored", host, host->text(), editRoom(host)});
    rows.push_back({"Edit1 widest address", host, kWidestAddress, editRoom(host)});
    rows.push_back({"Edit2 stored", port, port->text(), editRoom(port)});
    rows.push_back({"Edit2 widest port", port, "65535", editRoom(port)});

    // The network panel's status texts with the widest address in them.
    auto *status = form->StatusBar1->Widget()->findChildren<QLabel *>().value(0);
    ASSERT_NE(status, nullptr);
    const QString address = kWidestAddress;
    for (const QString &text :
         {QString::fromUtf8("服务已启动，等待连接..."), QString::fromUtf8("服务器断开与 连接。"),
          QString::fromUtf8("已经连接到 ") + address,
          QString::fromUtf8("已经断开与 ") + address + QString::fromUtf8(" 的连接。"),
          QString::fromUtf8("与服务器端的连接发生错误！"), QString::fromUtf8("已经监听到客户端 ") + address,
          QString::fromUtf8("服务器断开与客户端连接。"), QString::fromUtf8("客户端的连接发生错误！")})
        rows.push_back({"status", status, text, labelRoom(status)});

    // The receive memos' own texts: the marks' bands (the widest time
    // there is) across the text's width, and the held view's new-data mark.
    for (const auto &[name, memo] : {std::pair<const char *, TMemo *>{"Memo1", form->Memo1}, {"Memo3", form->Memo3}}) {
        MemoView *view = memo->View();
        const int room = view->viewport()->width() - 2 * MemoView::kMargin;
        for (const history::MarkKind kind : {history::MarkKind::DeviceLost, history::MarkKind::DeviceReturned,
                                             history::MarkKind::ConnectionLost, history::MarkKind::Reconnected})
            rows.push_back({std::string(name) + " mark", view, "00:00:00.000 " + memotexts::MarkLabel(kind), room});
        rows.push_back({std::string(name) + " new-data mark", view, memotexts::NewData(), room / 2});
    }

    for (const Row &r : rows) {
        SCOPED_TRACE(r.what + ": " + r.text.toStdString());
        EXPECT_GT(r.room, 0);
        EXPECT_LE(textWidth(r.widget, r.text), r.room);
    }

    const std::pair<const char *, TGroupBox *> groups[] = {{"GroupBox1", form->GroupBox1},
                                                           {"GroupBox2", form->GroupBox2},
                                                           {"GroupBox3", form->GroupBox3},
                                                           {"GroupBox4", form->GroupBox4}};
    for (const auto &[name, g] : groups) {
        auto *w = static_cast<QGroupBox *>(g->Widget());
        SCOPED_TRACE(name);
        const QRect title = groupTitle(w);
        // The style sizes the title to its text; the box must hold it.
        EXPECT_GT(title.width(), 0);
        EXPECT_TRUE(w->rect().contains(title))
            << title.x() << "," << title.y() << " " << title.width() << "x" << title.height();
    }
}

// The panels' opt-in tools: menu items, the port settings dialog's labels,
// items, switches, buttons and input lines, and the reconnect's status texts
// at their widest (30 s).
TEST_F(CaptionFit, EveryTextOfThePanelsToolsFitsItsControl)
{
    struct Row {
        std::string what;
        QWidget *widget;
        QString text;
        int room;
    };
    std::vector<Row> rows;

    std::unique_ptr<QMenu> serialMenu(form->PortTools()->MakeMenu(nullptr));
    std::unique_ptr<QMenu> networkMenu(form->Reconnector()->MakeMenu(nullptr));
    for (QMenu *menu : {serialMenu.get(), networkMenu.get()}) {
        menu->ensurePolished();
        menu->adjustSize();
        for (QAction *a : menu->actions()) {
            // An item's text starts after the check mark's column and ends
            // before the right margin.
            const int check = menu->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, menu);
            rows.push_back({"menu item", menu, a->text(), menu->actionGeometry(a).width() - check});
        }
    }

    form->PortTools()->OpenDialog();
    PortSettingsDialog *d = form->PortTools()->Dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return d->isVisible(); }));
    for (QComboBox *c : {d->DataBits(), d->Parity(), d->StopBits(), d->Flow()})
        for (int i = 0; i < c->count(); ++i)
            rows.push_back({"dialog item of " + c->objectName().toStdString(), c, c->itemText(i), comboRoom(c)});
    for (QLabel *l : d->findChildren<QLabel *>())
        rows.push_back({"dialog label", l, l->text(), labelRoom(l)});
    for (QCheckBox *b : {d->Dtr(), d->Rts()}) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        rows.push_back(
            {"dialog switch", b, b->text(), b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b).width()});
    }
    for (QPushButton *b : d->findChild<QDialogButtonBox *>()->findChildren<QPushButton *>())
        rows.push_back({"dialog button", b, b->text(), buttonRoom(b)});
    // The input lines at their widest.
    d->ShowInputLines(MS_CTS_ON);
    for (int i = 0; i < 4; ++i)
        rows.push_back({"input line", d->InputLine(i), d->InputLine(i)->text(), labelRoom(d->InputLine(i))});

    auto *status = form->StatusBar1->Widget()->findChildren<QLabel *>().value(0);
    ASSERT_NE(status, nullptr);
    for (const char *text :
         {"连接断开，30 秒后重新连接…", "连接失败，30 秒后重新连接…", "正在重新连接…", "已停止重新连接。"})
        rows.push_back({"status", status, QString::fromUtf8(text), labelRoom(status)});

    for (const Row &r : rows) {
        SCOPED_TRACE(r.what + ": " + r.text.toStdString());
        EXPECT_GT(r.room, 0);
        EXPECT_LE(textWidth(r.widget, r.text), r.room);
    }
    d->reject();
}

// The send tools' texts: the send memo's menu items, the pacing dialog and
// the file send's progress box, each in the room its widget gives it.
TEST_F(CaptionFit, SendToolsTextsFitTheirMenusAndBoxes)
{
    struct Row {
        std::string what;
        QString text;
        int width;
        int room;
    };
    std::vector<Row> rows;
    auto addWidgets = [&](const char *what, QWidget *top) {
        for (QLabel *l : top->findChildren<QLabel *>())
            if (!l->wordWrap())
                for (const QString &line : l->text().split(QLatin1Char('\n')))
                    rows.push_back({what, line, textWidth(l, line), labelRoom(l)});
        for (QPushButton *b : top->findChildren<QPushButton *>())
            rows.push_back({what, b->text(), textWidth(b, b->text()), buttonRoom(b)});
    };

    // The menu, as a right click on the send memo brings it up; the
    // repeat and pacing items at their widest values.
    SendOptions widest;
    widest.pacing = Pacing{kMaxPacingDelayMs, kMaxPacingDelayMs};
    widest.repeatIntervalMs = kMaxRepeatIntervalMs;
    form->NetworkSend->SetOptions(widest);
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        std::vector<QMenu *> menus = {menu};
        for (QAction *a : menu->actions())
            if (a->menu())
                menus.push_back(a->menu());
        for (QMenu *m : menus) {
            m->ensurePolished();
            m->adjustSize();
            for (QAction *a : m->actions())
                if (!a->isSeparator()) {
                    const QString text = QString(a->text()).remove(QLatin1Char('&'));
                    rows.push_back({"menu item", text, textWidth(m, text), m->actionGeometry(a).width()});
                }
        }
        menu->close();
    });
    MemoView *view = form->Memo4->View();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(view->viewport(), &event);
    ASSERT_GE(rows.size(), 14u);
    form->NetworkSend->SetOptions(SendOptions{});

    PacingDialog pacing(form->Widget(), widest.pacing);
    pacing.show();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return pacing.isVisible(); }));
    addWidgets("pacing dialog", &pacing);
    for (QSpinBox *box : {pacing.ByteDelay(), pacing.LineDelay()})
        rows.push_back({"pacing value", box->text(), textWidth(box, box->text()), box->width() - 20});

    auto *progress =
        new SendFileProgress(form->Widget(), QString::fromUtf8("固件升级包-v1.2.3.bin"), 1099511627776ull, [] {});
    progress->Update(1099511627775ull);
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return progress->isVisible(); }));
    addWidgets("progress box", progress);
    progress->Finish();

    for (const Row &r : rows) {
        SCOPED_TRACE(r.what + ": " + r.text.toStdString());
        EXPECT_GT(r.room, 0);
        EXPECT_LE(r.width, r.room);
    }
}

// A search that runs until cancelled, at the end of its work.
class EndlessSearch : public FindJob {
public:
    void Cancel() override { cancelled_ = true; }
    bool Done() const override { return cancelled_; }
    double Progress() const override { return 1.0; }
    history::TextSearch::Result GetResult() const override
    {
        history::TextSearch::Result r;
        r.cancelled = true;
        return r;
    }

private:
    bool cancelled_ = false;
};

// The receive memos' tools: the find bar's labels and everything its status
// line says at Memo1's width (the narrower memo), the right-click menu with
// its added items inside the window, and the file types of the dialogs.
TEST_F(CaptionFit, ReceiveToolsTextsFitWhereTheyShow)
{
    struct Row {
        std::string what;
        QString text;
        int width;
        int room;
    };
    std::vector<Row> rows;
    auto add = [&](const std::string &what, const QWidget *w, const QString &text, int room) {
        rows.push_back({what, text, textWidth(w, text), room});
    };

    ReceiveTools *tools = ReceiveTools::Of(form->Memo1);
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(ReceiveTools::Of(form->Memo3), nullptr);
    EXPECT_EQ(ReceiveTools::Of(form->Memo2), nullptr);
    EXPECT_EQ(ReceiveTools::Of(form->Memo4), nullptr);
    FindBar &bar = tools->Find();
    form->Memo1->AppendReceived(AnsiString("abc abc"));
    bar.Open();
    ASSERT_TRUE(dctest::ProcessEventsUntil([&] { return bar.isVisible(); }));
    EXPECT_EQ(bar.width(), form->Memo1->Width());

    for (QCheckBox *box : {bar.HexBox(), bar.CaseBox()})
        add("find bar check box", box, box->text(), checkRoom(box));
    QLineEdit *field = bar.TextField();
    for (const bool hex : {false, true}) {
        bar.HexBox()->setChecked(hex);
        add("find bar placeholder", field, field->placeholderText(), editRoom(field));
    }

    // Every status, brought about as the operator does; positions of bad hex
    // up to three digits.
    QLabel *status = bar.StatusLabel();
    auto say = [&](const char *typed, bool hex, bool backward) {
        bar.HexBox()->setChecked(hex);
        field->setText(QString::fromUtf8(typed));
        bar.Find(backward);
        EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return !bar.Searching(); }));
        add(std::string("find bar status after ") + typed, status, status->text(), labelRoom(status));
    };
    say("abc", false, false); // found
    say("abc", false, false); // found
    say("abc", false, false); // wrapped to the start
    say("abc", false, true);  // wrapped to the end
    say("xyz", false, false); // not found
    say((std::string(998, '0') + "G").c_str(), true, false);
    say(std::string(999, '0').c_str(), true, false);
    bar.SetJobStarter([](history::TextSearch::Request) { return std::make_unique<EndlessSearch>(); });
    bar.HexBox()->setChecked(false);
    field->setText("abc");
    bar.Find(false);
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return status->text().contains("100"); }));
    add("find bar progress", status, status->text(), labelRoom(status));
    bar.Escape();
    add("find bar cancelled", status, status->text(), labelRoom(status));
    bar.Close();
    std::set<QString> said;
    for (const Row &r : rows)
        said.insert(r.text);
    EXPECT_EQ(said.size(), 12u); // two boxes, two placeholders, eight statuses

    // The right-click menu, standard items and tools, within the window.
    QSize menuSize;
    QTimer::singleShot(0, [&] {
        if (auto *menu = form->Memo1->View()->findChild<QMenu *>()) {
            menuSize = menu->sizeHint();
            menu->close();
        }
    });
    QWidget *viewport = form->Memo1->View()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(viewport, &event);
    EXPECT_GT(menuSize.width(), 0);
    EXPECT_LE(menuSize.width(), form->ClientWidth());
    EXPECT_LE(menuSize.height(), form->ClientHeight());

    // The file types of both dialogs, in their list.
    for (QAction *action : {tools->SaveAction(), tools->LogAction()}) {
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto *types = dialog->findChild<QComboBox *>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            for (int i = 0; i < types->count(); ++i)
                add("file type", types, types->itemText(i), comboRoom(types));
            dialog->reject();
        });
        action->trigger();
    }

    for (const Row &r : rows) {
        SCOPED_TRACE(r.what + ": " + r.text.toStdString());
        EXPECT_GT(r.room, 0);
        EXPECT_LE(r.width, r.room);
    }
}

TEST_F(CaptionFit, LatinFromTheArialCompatibleFaceChineseFromTheCjkFace)
{
    // One caption with both scripts, laid out in the window's font: each
    // script takes its glyphs from its own face.
    QTextLayout layout(QString::fromUtf8("TCP 启动"), form->ComboBox2->Widget()->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns())
        families << run.rawFont().familyName();
    EXPECT_TRUE(families.contains("Liberation Sans")) << families.join(", ").toStdString();
    EXPECT_TRUE(families.contains("WenQuanYi Micro Hei")) << families.join(", ").toStdString();
    EXPECT_EQ(form->ComboBox2->Widget()->font().pixelSize(), 11);
    // The memos show received text in the same font.
    for (TMemo *memo : {form->Memo1, form->Memo3}) {
        EXPECT_EQ(memo->Widget()->font().families(), form->ComboBox2->Widget()->font().families());
        EXPECT_EQ(memo->Widget()->font().pixelSize(), 11);
    }
}

} // namespace
