#include "compat/vcl/forms.h"

#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>

#include "compat/vcl/codepage.h"
#include "compat/vcl/graphics.h"

TApplication *Application = nullptr;

namespace {

// While an application object lives, what an event handler raises goes to its
// default error box.
void ShowInErrorBox(TObject *sender) { Application->HandleException(sender); }

} // namespace

// ---- TForm ----

// The form's window: its close button asks the form first.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm *form) : form_(form) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!form_->CloseQuery()) {
            event->ignore();
            return;
        }
        event->accept();
        if (Application && Application->MainForm() == form_)
            Application->Terminate();
    }

private:
    TForm *form_;
};

TForm::TForm(TComponent *owner) : TWinControl(owner), window_(new FormWindow(this))
{
    // A single border with a system menu, close and minimise but no maximise.
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The platform's form font, 8 points at 96 pixels per inch; every control
    // inherits it.  Latin text comes from an Arial-compatible face, whose
    // widths are close to those the layout was made for (the CJK face's Latin
    // glyphs are wider and clip "TCP Server"); Chinese falls through to the
    // CJK face.
    QFont font;
    font.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    window_->setFont(font);
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, ToQColor(clBtnFace));
    palette.setColor(QPalette::WindowText, ToQColor(clWindowText));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    SetWidget(window_);
}

TForm::~TForm()
{
    if (Application && Application->mainForm_ == this)
        Application->mainForm_ = nullptr;
}

AnsiString TForm::Caption() const { return QStringToAnsi(window_->windowTitle()); }
void TForm::SetCaption(const AnsiString &caption) { window_->setWindowTitle(AnsiToQString(caption)); }

void TForm::SetClientSize(int w, int h) { window_->setFixedSize(w, h); }
int TForm::ClientWidth() const { return window_->width(); }
int TForm::ClientHeight() const { return window_->height(); }

void TForm::Show()
{
    if (!shownOnce_) {
        shownOnce_ = true;
        QScreen *screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->geometry();
            window_->move(area.x() + (area.width() - window_->width()) / 2,
                          area.y() + (area.height() - window_->height()) / 2);
        }
    }
    window_->show();
}

void TForm::Close() { window_->close(); }

bool TForm::CloseQuery()
{
    TCloseAction action = caHide;
    if (OnClose) {
        // An exception from the handler is shown and keeps the form open.
        try {
            OnClose(this, action);
        } catch (...) {
            HandleHandlerException(this);
            return false;
        }
    }
    if (action == caMinimize)
        window_->showMinimized();
    return action != caNone && action != caMinimize;
}

// ---- TApplication ----

TApplication::TApplication(TComponent *owner) : TComponent(owner)
{
    if (!Application) {
        Application = this;
        SetHandlerExceptionHook(ShowInErrorBox);
    }
}

TApplication::~TApplication()
{
    if (Application == this) {
        SetHandlerExceptionHook(nullptr);
        Application = nullptr;
    }
}

void TApplication::Initialize() {}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::Terminate() { QCoreApplication::quit(); }

namespace {

QWidget *BoxParent()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return Application && Application->MainForm() ? Application->MainForm()->Widget() : nullptr;
}

} // namespace

int TApplication::MessageBox(const AnsiString &text, const AnsiString &caption, int flags)
{
    if (MessageBoxHook)
        return MessageBoxHook(text, caption, flags);
    QMessageBox box(QMessageBox::NoIcon, AnsiToQString(caption), AnsiToQString(text), QMessageBox::Ok, BoxParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return IDOK;
}

void TApplication::HandleException(TObject *)
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    AnsiString message;
    try {
        std::rethrow_exception(current);
    } catch (const Exception &e) {
        message = e.Message();
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    ShowErrorBox(message);
}

void TApplication::ShowErrorBox(const AnsiString &message)
{
    if (ErrorBoxHook) {
        ErrorBoxHook(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), AnsiToQString(message), QMessageBox::Ok,
                    BoxParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
