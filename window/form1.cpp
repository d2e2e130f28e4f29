// The main window: its controls with their stored values, start-up, close and
// the clear buttons of both receive areas.
#include "window/form1.h"

#include "compat/indy/idipwatch.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/codepage.h"
#include "compat/vcl/comctrls.h"
#include "compat/vcl/extctrls.h"
#include "compat/vcl/graphics.h"
#include "compat/vcl/stdctrls.h"
#include "compat/vcl/xpman.h"
#include "line/ui/network_reconnect.h"
#include "line/ui/serial_port_tools.h"
#include "memo/view/memo.h"
#include "window/panel_states.h"

TForm1 *Form1 = nullptr;

namespace {

// The sample line that both send memos hold at start.
const char kSampleLine[] = "Dual Console test line\r\n";

TShape *MakeLamp(TForm1 *form, int left, int top)
{
    auto *lamp = new TShape(form);
    lamp->SetParent(form);
    lamp->SetBounds(left, top, 20, 20);
    lamp->SetShape(TShape::stCircle);
    lamp->SetBrushColor(clSilver);
    return lamp;
}

TButton *MakeButton(TForm1 *form, TWinControl *parent, int left, int top, int width, const char *captionUtf8,
                    int tabOrder)
{
    auto *button = new TButton(form);
    button->SetParent(parent);
    button->SetBounds(left, top, width, 25);
    button->SetCaption(AnsiFromUtf8(captionUtf8));
    button->SetTabOrder(tabOrder);
    return button;
}

TComboBox *MakeList(TForm1 *form, int left, int top, int width, std::initializer_list<const char *> items,
                    int itemIndex, int tabOrder)
{
    auto *combo = new TComboBox(form);
    combo->SetParent(form);
    combo->SetBounds(left, top, width, 21);
    combo->SetStyle(TComboBox::csDropDownList);
    for (const char *item : items)
        combo->AddItem(item);
    combo->SetItemIndex(itemIndex);
    combo->SetTabOrder(tabOrder);
    return combo;
}

TGroupBox *MakeArea(TForm1 *form, int left, int top, int width, int height, const char *captionUtf8, int tabOrder)
{
    auto *box = new TGroupBox(form);
    box->SetParent(form);
    box->SetBounds(left, top, width, height);
    box->SetCaption(AnsiFromUtf8(captionUtf8));
    box->SetTabOrder(tabOrder);
    return box;
}

TMemo *MakeMemo(TForm1 *form, TGroupBox *parent, int width, int height, bool receive)
{
    auto *memo = new TMemo(form);
    memo->SetParent(parent);
    memo->SetBounds(12, 19, width, height);
    memo->SetWordWrap(true);
    memo->SetScrollBars(receive ? TMemo::ssVertical : TMemo::ssNone);
    if (!receive)
        memo->SetText(kSampleLine);
    memo->SetTabOrder(0);
    return memo;
}

TEdit *MakeEdit(TForm1 *form, int left, int width, const AnsiString &text, int tabOrder)
{
    auto *edit = new TEdit(form);
    edit->SetParent(form);
    edit->SetBounds(left, 20, width, 21);
    edit->SetText(text);
    edit->SetTabOrder(tabOrder);
    return edit;
}

} // namespace

TForm1::TForm1(TComponent *owner) : TForm(owner)
{
    SetCaption("Form1");
    SetClientSize(630, 531);
    OnCreate = Bind(this, &TForm1::FormCreate);
    OnClose = Bind(this, &TForm1::FormClose);
    // Made first, so that they outlive the controls and the tools that use them.
    serialState_ = new SerialPanelState(*this);
    networkState_ = new NetworkPanelState(*this);
    CreateControls();
    CreateComm1();
    CreateSocketComponents();
    AttachReceiveTools();
    XPManifest1 = new TXPManifest(this);
    IdIPWatch1 = new TIdIPWatch(this);
    CreateSendTools();
    portTools_ = new SerialPortTools(this, *serialState_);
    reconnector_ = new NetworkReconnect(this, *networkState_);
}

void TForm1::CreateControls()
{
    Shape1 = MakeLamp(this, 19, 19);
    Shape2 = MakeLamp(this, 315, 19);

    Button1 = MakeButton(this, this, 219, 17, 75, "打开串口", 0);
    Button1->OnClick = Bind(this, &TForm1::Button1Click);
    ComboBox1 =
        MakeList(this, 49, 19, 75, {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}, 0, 1);
    ComboBox3 = MakeList(
        this, 134, 20, 75,
        {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "43000", "56000", "57600", "115200"}, 5, 2);

    GroupBox1 = MakeArea(this, 10, 56, 289, 307, "  接收区  ", 3);
    Memo1 = MakeMemo(this, GroupBox1, 265, 245, true);
    Button5 = MakeButton(this, GroupBox1, 194, 271, 75, "清 空", 1);
    Button5->SetTag(1);
    Button5->OnClick = Bind(this, &TForm1::Button5Click);

    GroupBox2 = MakeArea(this, 10, 368, 289, 137, "  发送区  ", 4);
    Memo2 = MakeMemo(this, GroupBox2, 265, 77, false);
    Button2 = MakeButton(this, GroupBox2, 194, 103, 75, "发 送", 1);
    Button2->OnClick = Bind(this, &TForm1::Button2Click);

    GroupBox3 = MakeArea(this, 312, 56, 310, 307, "  接收区  ", 5);
    Memo3 = MakeMemo(this, GroupBox3, 285, 245, true);
    Button6 = MakeButton(this, GroupBox3, 214, 271, 75, "清 空", 1);
    Button6->SetTag(2);
    Button6->OnClick = Bind(this, &TForm1::Button5Click);

    GroupBox4 = MakeArea(this, 312, 368, 310, 137, "  发送区  ", 6);
    Memo4 = MakeMemo(this, GroupBox4, 285, 77, false);
    Button3 = MakeButton(this, GroupBox4, 214, 103, 75, "发 送", 1);
    Button3->OnClick = Bind(this, &TForm1::Button3Click);

    // Start-up replaces the host field's stored address with the machine's own.
    Edit1 = MakeEdit(this, 342, 89, "192.168.1.100", 7);
    Edit2 = MakeEdit(this, 438, 45, "8234", 8);
    Button4 = MakeButton(this, this, 575, 17, 43, "启动", 9);
    Button4->OnClick = Bind(this, &TForm1::Button4Click);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->SetParent(this);
    StatusBar1->SetBounds(0, 512, 630, 19);
    StatusBar1->AddPanel()->SetWidth(300);
    StatusBar1->AddPanel()->SetWidth(50);
    StatusBar1->SetTabOrder(10);

    ComboBox2 = MakeList(this, 491, 19, 77, {"TCP Client", "TCP Server"}, 1, 11);
    ComboBox2->OnChange = Bind(this, &TForm1::ComboBox2Change);
}

void TForm1::FormCreate(TObject *) { Edit1->SetText(IdIPWatch1->LocalIP()); }

void TForm1::FormClose(TObject *, TCloseAction &)
{
    reconnector_->Stop();
    if (ClientSocket1)
        ClientSocket1->SetActive(false);
    if (ServerSocket1)
        ServerSocket1->SetActive(false);
}

void TForm1::Button5Click(TObject *Sender)
{
    const auto *button = dynamic_cast<TComponent *>(Sender);
    switch (button ? button->Tag() : 0) {
    case 1:
        Memo1->Clear();
        break;
    case 2:
        Memo3->Clear();
        break;
    default:
        break;
    }
}
