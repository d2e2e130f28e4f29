// The main window as built: every control's class, parent, place, size,
// stored values, Tag and tab order, the lamps, the status bar and the window.
#include <typeindex>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "compat/indy/idipwatch.h"
#include "compat/vcl/comctrls.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/stdctrls.h"
#include "compat/vcl/xpman.h"
#include "memo/view/memo.h"
#include "tests/support/qt_test_support.h"
#include "window/form1.h"

namespace {

class WindowLayout : public testing::Test {
protected:
    void SetUp() override { form = new TForm1(Application); }
    void TearDown() override { delete form; }
    TForm1 *form = nullptr;
};

// The caption of a button or group box, the text of an edit or combo box.
AnsiString shownText(TControl *control)
{
    if (auto *b = dynamic_cast<TButton *>(control))
        return b->Caption();
    if (auto *g = dynamic_cast<TGroupBox *>(control))
        return g->Caption();
    if (auto *e = dynamic_cast<TEdit *>(control))
        return e->Text();
    if (auto *c = dynamic_cast<TComboBox *>(control))
        return c->Text();
    if (auto *m = dynamic_cast<TMemo *>(control))
        return m->Text();
    return "";
}

TEST_F(WindowLayout, EveryControlAsStored)
{
    struct Row {
        const char *name;
        TControl *control;
        std::type_index type;
        TWinControl *parent;
        int left, top, width, height;
        int tag;
        int tabOrder;     // -1: not a focusable control
        const char *text; // GBK bytes; nullptr: not checked here
    };
    const char *sample = "Dual Console test line\r\n";
    TForm1 *f = form;
    const Row rows[] = {
        {"Shape1", f->Shape1, typeid(TShape), f, 19, 19, 20, 20, 0, -1, nullptr},
        {"Shape2", f->Shape2, typeid(TShape), f, 315, 19, 20, 20, 0, -1, nullptr},
        {"Button1", f->Button1, typeid(TButton), f, 219, 17, 75, 25, 0, 0, "\xB4\xF2\xBF\xAA\xB4\xAE\xBF\xDA"},
        {"ComboBox1", f->ComboBox1, typeid(TComboBox), f, 49, 19, 75, 21, 0, 1, "COM1"},
        {"ComboBox3", f->ComboBox3, typeid(TComboBox), f, 134, 20, 75, 21, 0, 2, "9600"},
        {"GroupBox1", f->GroupBox1, typeid(TGroupBox), f, 10, 56, 289, 307, 0, 3, "  \xBD\xD3\xCA\xD5\xC7\xF8  "},
        {"Memo1", f->Memo1, typeid(TMemo), f->GroupBox1, 12, 19, 265, 245, 0, 0, ""},
        {"Button5", f->Button5, typeid(TButton), f->GroupBox1, 194, 271, 75, 25, 1, 1, "\xC7\xE5 \xBF\xD5"},
        {"GroupBox2", f->GroupBox2, typeid(TGroupBox), f, 10, 368, 289, 137, 0, 4, "  \xB7\xA2\xCB\xCD\xC7\xF8  "},
        {"Memo2", f->Memo2, typeid(TMemo), f->GroupBox2, 12, 19, 265, 77, 0, 0, sample},
        {"Button2", f->Button2, typeid(TButton), f->GroupBox2, 194, 103, 75, 25, 0, 1, "\xB7\xA2 \xCB\xCD"},
        {"GroupBox3", f->GroupBox3, typeid(TGroupBox), f, 312, 56, 310, 307, 0, 5, "  \xBD\xD3\xCA\xD5\xC7\xF8  "},
        {"Memo3", f->Memo3, typeid(TMemo), f->GroupBox3, 12, 19, 285, 245, 0, 0, ""},
        {"Button6", f->Button6, typeid(TButton), f->GroupBox3, 214, 271, 75, 25, 2, 1, "\xC7\xE5 \xBF\xD5"},
        {"GroupBox4", f->GroupBox4, typeid(TGroupBox), f, 312, 368, 310, 137, 0, 6, "  \xB7\xA2\xCB\xCD\xC7\xF8  "},
        {"Memo4", f->Memo4, typeid(TMemo), f->GroupBox4, 12, 19, 285, 77, 0, 0, sample},
        {"Button3", f->Button3, typeid(TButton), f->GroupBox4, 214, 103, 75, 25, 0, 1, "\xB7\xA2 \xCB\xCD"},
        {"Edit1", f->Edit1, typeid(TEdit), f, 342, 20, 89, 21, 0, 7, nullptr},
        {"Edit2", f->Edit2, typeid(TEdit), f, 438, 20, 45, 21, 0, 8, "8234"},
        {"Button4", f->Button4, typeid(TButton), f, 575, 17, 43, 25, 0, 9, "\xC6\xF4\xB6\xAF"},
        {"StatusBar1", f->StatusBar1, typeid(TStatusBar), f, 0, 512, 630, 19, 0, 10, nullptr},
        {"ComboBox2", f->ComboBox2, typeid(TComboBox), f, 491, 19, 77, 21, 0, 11, "TCP Server"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.control, nullptr);
        EXPECT_EQ(std::type_index(typeid(*r.control)), r.type);
        EXPECT_EQ(r.control->Parent(), r.parent);
        EXPECT_EQ(r.control->Widget()->parentWidget(), r.parent->Widget());
        EXPECT_EQ(r.control->Left(), r.left);
        EXPECT_EQ(r.control->Top(), r.top);
        EXPECT_EQ(r.control->Width(), r.width);
        EXPECT_EQ(r.control->Height(), r.height);
        EXPECT_EQ(r.control->Tag(), r.tag);
        if (r.tabOrder >= 0) {
            EXPECT_EQ(dynamic_cast<TWinControl *>(r.control)->TabOrder(), r.tabOrder);
        }
        if (r.text) {
            EXPECT_EQ(shownText(r.control), AnsiString(r.text));
        }
    }
}

TEST_F(WindowLayout, ChineseCaptionsShowAsTheirCharacters)
{
    auto shown = [](TControl *c) { return static_cast<QPushButton *>(c->Widget())->text(); };
    EXPECT_EQ(shown(form->Button1), QString::fromUtf8("打开串口"));
    EXPECT_EQ(shown(form->Button5), QString::fromUtf8("清 空"));
    EXPECT_EQ(shown(form->Button4), QString::fromUtf8("启动"));
}

TEST_F(WindowLayout, ListsHoldTheirItemsAndPickOnly)
{
    struct ListRow {
        TComboBox *combo;
        std::vector<AnsiString> items;
        int itemIndex;
    };
    const ListRow rows[] = {
        {form->ComboBox1, {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}, 0},
        {form->ComboBox3,
         {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "43000", "56000", "57600", "115200"},
         5},
        {form->ComboBox2, {"TCP Client", "TCP Server"}, 1},
    };
    for (const ListRow &r : rows) {
        std::vector<AnsiString> items;
        for (int i = 0; i < r.combo->ItemCount(); ++i)
            items.push_back(r.combo->Item(i));
        EXPECT_EQ(items, r.items);
        EXPECT_EQ(r.combo->ItemIndex(), r.itemIndex);
        EXPECT_EQ(r.combo->Style(), TComboBox::csDropDownList);
        EXPECT_FALSE(static_cast<QComboBox *>(r.combo->Widget())->isEditable());
    }
}

TEST_F(WindowLayout, LampsStatusBarAndMemos)
{
    for (TShape *lamp : {form->Shape1, form->Shape2}) {
        EXPECT_EQ(lamp->Shape(), TShape::stCircle);
        EXPECT_EQ(lamp->BrushColor(), 0xC0C0C0u);
    }
    ASSERT_EQ(form->StatusBar1->PanelCount(), 2);
    EXPECT_EQ(form->StatusBar1->Panels(0)->Width(), 300);
    EXPECT_EQ(form->StatusBar1->Panels(1)->Width(), 50);
    EXPECT_EQ(form->StatusBar1->Panels(0)->Text(), "");
    EXPECT_EQ(form->StatusBar1->Panels(1)->Text(), "");

    for (TMemo *send : {form->Memo2, form->Memo4}) {
        const AnsiString text = send->Text();
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line only";
        EXPECT_EQ(send->ScrollBars(), TMemo::ssNone);
    }
    for (TMemo *receive : {form->Memo1, form->Memo3}) {
        EXPECT_EQ(receive->GetTextLen(), 0);
        EXPECT_EQ(receive->ScrollBars(), TMemo::ssVertical);
        EXPECT_TRUE(receive->WordWrap());
    }
}

TEST_F(WindowLayout, HandlersAreWired)
{
    for (TButton *b : {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5, form->Button6})
        EXPECT_TRUE(bool(b->OnClick));
    EXPECT_TRUE(bool(form->ComboBox2->OnChange));
    EXPECT_FALSE(bool(form->ComboBox1->OnChange));
    EXPECT_FALSE(bool(form->ComboBox3->OnChange));
    EXPECT_TRUE(bool(form->OnCreate));
    EXPECT_TRUE(bool(form->OnClose));
}

TEST_F(WindowLayout, NonVisualComponentsExistInactive)
{
    ASSERT_NE(form->XPManifest1, nullptr);
    ASSERT_NE(form->IdIPWatch1, nullptr);
    EXPECT_EQ(form->XPManifest1->Owner(), form);
    EXPECT_EQ(form->IdIPWatch1->Owner(), form);
    EXPECT_FALSE(form->IdIPWatch1->Active());
    EXPECT_FALSE(form->IdIPWatch1->HistoryEnabled());
}

TEST_F(WindowLayout, FocusMovesInTabOrderThroughTheAreas)
{
    TForm1 *f = form;
    const std::vector<TWinControl *> expected = {f->Button1, f->ComboBox1, f->ComboBox3, f->Memo1,   f->Button5,
                                                 f->Memo2,   f->Button2,   f->Memo3,     f->Button6, f->Memo4,
                                                 f->Button3, f->Edit1,     f->Edit2,     f->Button4, f->ComboBox2};
    std::vector<TWinControl *> seen;
    QWidget *start = f->Widget(); // the first control after the window gets the focus first
    QWidget *w = start;
    for (int steps = 0; steps < 1000; ++steps) {
        for (TWinControl *c : expected)
            if (c->Widget() == w)
                seen.push_back(c);
        w = w->nextInFocusChain();
        if (w == start)
            break;
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(WindowLayout, WindowIsFixedCentredAndCannotMaximise)
{
    EXPECT_EQ(form->Caption(), "Form1");
    EXPECT_EQ(form->ClientWidth(), 630);
    EXPECT_EQ(form->ClientHeight(), 531);
    QWidget *window = form->Widget();
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->minimumSize(), QSize(630, 531));
    EXPECT_EQ(window->maximumSize(), QSize(630, 531));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    form->Show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window->x(), screen.x() + (screen.width() - 630) / 2);
    EXPECT_EQ(window->y(), screen.y() + (screen.height() - 531) / 2);
    EXPECT_EQ(window->size(), QSize(630, 531));
}

} // namespace
