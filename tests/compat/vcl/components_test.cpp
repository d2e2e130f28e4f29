// The GUI components under the window: guarded handlers and the default error
// box, the boxes, combo box events, lists, lamps, closing and the message loop.
#include <stdexcept>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include "compat/vcl/comctrls.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/forms.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "tests/support/qt_test_support.h"

namespace {

class Components : public testing::Test {
protected:
    void SetUp() override { form = new TForm(Application); }
    void TearDown() override { delete form; }
    dctest::BoxRecorder boxes;
    TForm *form = nullptr;
};

TEST_F(Components, AnExceptionFromAHandlerGoesToTheErrorBoxAndTheProgramRunsOn)
{
    struct Row {
        const char *what;
        std::function<void()> raise;
        const char *message;
    };
    const Row rows[] = {
        {"the library's exception", [] { throw EConvertError("'abc' is not a valid integer value"); },
         "'abc' is not a valid integer value"},
        {"a standard exception", [] { throw std::runtime_error("standard failure"); }, "standard failure"},
        {"anything else", [] { throw 42; }, "Unknown exception"},
    };
    auto *button = new TButton(form);
    button->SetParent(form);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        boxes.errors.clear();
        button->OnClick = [&r](TObject *) { r.raise(); };
        button->Click();                                           // as the program calls it
        static_cast<QAbstractButton *>(button->Widget())->click(); // as the operator presses it
        EXPECT_EQ(boxes.errors, (std::vector<AnsiString>{r.message, r.message}));
    }
}

TEST_F(Components, NestedHandlersEachReportTheirOwnException)
{
    auto *inner = new TButton(form);
    auto *outer = new TButton(form);
    inner->OnClick = [](TObject *) { throw Exception("inner"); };
    outer->OnClick = [inner](TObject *) {
        inner->Click();
        throw Exception("outer");
    };
    outer->Click();
    EXPECT_EQ(boxes.errors, (std::vector<AnsiString>{"inner", "outer"}));
}

TEST_F(Components, HandleExceptionOutsideACatchShowsNothing)
{
    Application->HandleException(nullptr);
    EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(Components, MessageBoxPassesTextCaptionAndFlags)
{
    const AnsiString text = dctest::Gbk("未发现可用串口或被占用");
    const AnsiString caption = dctest::Gbk("提示");
    EXPECT_EQ(Application->MessageBox(text, caption, MB_OK), IDOK);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "\xCE\xB4\xB7\xA2\xCF\xD6\xBF\xC9\xD3\xC3\xB4\xAE\xBF\xDA\xBB\xF2\xB1\xBB\xD5\xBC\xD3\xC3");
    EXPECT_EQ(boxes.boxes[0].caption, "\xCC\xE1\xCA\xBE");
    EXPECT_EQ(boxes.boxes[0].flags, MB_OK);
}

TEST_F(Components, ComboBoxChangeFiresOnlyForTheOperatorsPick)
{
    auto *combo = new TComboBox(form);
    combo->SetParent(form);
    combo->SetStyle(TComboBox::csDropDownList);
    combo->AddItem("TCP Client");
    combo->AddItem("TCP Server");
    std::vector<int> seen;
    combo->OnChange = [&](TObject *sender) {
        EXPECT_EQ(sender, combo);
        seen.push_back(combo->ItemIndex());
    };
    combo->SetItemIndex(1);
    combo->SetItemIndex(0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(combo->Text(), "TCP Client");

    combo->PickItem(1);
    auto *qt = static_cast<QComboBox *>(combo->Widget());
    qt->setCurrentIndex(0); // a pick from the drop-down, step by step
    emit qt->activated(0);
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));

    combo->SetItemIndex(7);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "");
}

TEST_F(Components, ListIndexesOutsideRaiseListError)
{
    auto *combo = new TComboBox(form);
    combo->AddItem("COM1");
    auto *bar = new TStatusBar(form);
    bar->AddPanel();
    struct Row {
        std::function<void()> access;
        const char *message;
    };
    const Row rows[] = {
        {[&] { combo->Item(1); }, "List index out of bounds (1)"},
        {[&] { combo->Item(-1); }, "List index out of bounds (-1)"},
        {[&] { bar->Panels(1); }, "List index out of bounds (1)"},
    };
    for (const Row &r : rows) {
        try {
            r.access();
            ADD_FAILURE() << "no exception for " << r.message;
        } catch (const EListError &e) {
            EXPECT_EQ(e.Message(), r.message);
        }
    }
}

TEST_F(Components, TabOrderMovesAmongSiblings)
{
    auto *a = new TButton(form);
    auto *b = new TButton(form);
    auto *c = new TButton(form);
    for (TButton *x : {a, b, c})
        x->SetParent(form);
    EXPECT_EQ(std::vector<int>({a->TabOrder(), b->TabOrder(), c->TabOrder()}), std::vector<int>({0, 1, 2}));
    c->SetTabOrder(0);
    EXPECT_EQ(std::vector<int>({a->TabOrder(), b->TabOrder(), c->TabOrder()}), std::vector<int>({1, 2, 0}));
    EXPECT_EQ(form->Widget()->nextInFocusChain(), c->Widget()) << "focus follows the new order";
    EXPECT_EQ(c->Widget()->nextInFocusChain(), a->Widget());
    EXPECT_EQ(a->Widget()->nextInFocusChain(), b->Widget());
    c->SetTabOrder(99); // past the end: last
    EXPECT_EQ(c->TabOrder(), 2);
    EXPECT_EQ(a->Widget()->nextInFocusChain(), b->Widget());
    EXPECT_EQ(b->Widget()->nextInFocusChain(), c->Widget());
}

TEST_F(Components, LampPaintsACircleInItsBrushColour)
{
    auto *lamp = new TShape(form);
    lamp->SetParent(form);
    lamp->SetBounds(0, 0, 20, 20);
    lamp->SetShape(TShape::stCircle);
    for (TColor colour : {clSilver, clGreen}) {
        lamp->SetBrushColor(colour);
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        lamp->Widget()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(image.pixelColor(10, 10), ToQColor(colour));
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "the corner lies outside the circle";
        EXPECT_LT(image.pixelColor(10, 0).lightness(), 40) << "outlined by the black pen";
    }
    EXPECT_EQ(ToQColor(clGreen), QColor(0, 128, 0));
    EXPECT_EQ(ToQColor(0x0000FF), QColor(255, 0, 0)) << "red sits in the lowest byte";
}

TEST_F(Components, StatusPanelsSitSideBySide)
{
    auto *bar = new TStatusBar(form);
    bar->SetParent(form);
    bar->SetBounds(0, 512, 630, 19);
    TStatusPanel *first = bar->AddPanel();
    first->SetWidth(300);
    TStatusPanel *second = bar->AddPanel();
    second->SetWidth(50);
    first->SetText(dctest::Gbk("服务已启动，等待连接..."));
    EXPECT_EQ(dctest::Utf8(first->Text()), "服务已启动，等待连接...");
    const auto labels = bar->Widget()->findChildren<QWidget *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->x(), 0);
    EXPECT_EQ(labels[1]->x(), 300);
}

TEST_F(Components, CloseAsksTheFormFirst)
{
    form->Show();
    struct Row {
        TCloseAction action;
        bool staysVisible;
    };
    const Row rows[] = {{caNone, true}, {caHide, false}, {caFree, false}};
    for (const Row &r : rows) {
        form->Show();
        int calls = 0;
        form->OnClose = [&](TObject *sender, TCloseAction &action) {
            EXPECT_EQ(sender, form);
            EXPECT_EQ(action, caHide);
            action = r.action;
            ++calls;
        };
        form->Close();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(form->Widget()->isVisible(), r.staysVisible) << int(r.action);
    }
    form->OnClose = [](TObject *, TCloseAction &) { throw Exception("cannot close"); };
    form->Show();
    form->Close();
    EXPECT_TRUE(form->Widget()->isVisible()) << "a failing close handler keeps the form open";
    EXPECT_EQ(boxes.errors, std::vector<AnsiString>{"cannot close"});
}

TEST_F(Components, RunEndsWhenTheMainFormCloses)
{
    TForm *main = nullptr;
    Application->CreateForm(main);
    if (Application->MainForm() != main)
        GTEST_SKIP() << "another test's window is the main form";
    bool closed = false;
    main->OnClose = [&](TObject *, TCloseAction &) { closed = true; };
    QTimer::singleShot(0, [main] { main->Close(); });
    // A bound on the loop, should the close not end it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    Application->Run();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(guard.isActive()) << "the loop ended by the bound, not by the close";
    delete main;
    EXPECT_EQ(Application->MainForm(), nullptr);
}

} // namespace
