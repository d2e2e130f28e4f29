// The form (a top-level window) and the application object with its message
// loop, message box and default error box.
#pragma once

#include <functional>

#include "compat/vcl/controls.h"

class FormWindow;

enum TCloseAction : int { caNone, caHide, caFree, caMinimize };

// A fixed-size window with a title bar, a close and a minimise button, centred
// on the screen when first shown.  Its client area is the widget underneath.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent *owner);
    ~TForm() override;

    AnsiString Caption() const;
    void SetCaption(const AnsiString &caption);

    // Fixes the client area at w x h pixels: the operator cannot resize it.
    void SetClientSize(int w, int h);
    int ClientWidth() const;
    int ClientHeight() const;

    // Fired by TApplication::CreateForm once the form is built, before it shows.
    TNotifyEvent OnCreate;
    // Fired when the form is asked to close; Action starts as caHide, caNone
    // keeps the form open, caMinimize minimises it.  Closing the main form
    // ends the message loop.
    TEvent<TObject *, TCloseAction &> OnClose;

    void Show();
    void Close();

private:
    friend class FormWindow;
    friend class TApplication;
    // Runs OnClose; true when the form may close.
    bool CloseQuery();

    FormWindow *window_;
    bool shownOnce_ = false;
};

constexpr int MB_OK = 0;
constexpr int IDOK = 1;

class TApplication : public TComponent {
public:
    // The program makes one, before any form; it becomes Application.
    explicit TApplication(TComponent *owner);
    ~TApplication() override;

    void Initialize();

    // Constructs T(this), stores it in ref, then runs its OnCreate (an
    // exception goes to the default error box).  The first form made is the
    // main form.
    template <class T>
    void CreateForm(T *&ref)
    {
        ref = new T(this);
        if (!mainForm_)
            mainForm_ = ref;
        TForm *form = ref;
        if (form->OnCreate)
            RunGuarded(form, [form] { form->OnCreate(form); });
    }
    TForm *MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until it closes.
    void Run();
    // Ends the message loop.
    void Terminate();

    // A modal box with the text, the caption as its title, an OK button and
    // no icon; returns IDOK.
    int MessageBox(const AnsiString &text, const AnsiString &caption, int flags);

    // Call inside a catch block: shows the message of the exception being
    // handled in the default error box.  Never ends the program.
    void HandleException(TObject *sender);

    // Test hooks: when set, boxes go to the hook instead of being shown.
    std::function<int(const AnsiString &text, const AnsiString &caption, int flags)> MessageBoxHook;
    std::function<void(const AnsiString &message)> ErrorBoxHook;

private:
    friend class TForm;
    void ShowErrorBox(const AnsiString &message);

    TForm *mainForm_ = nullptr;
};

extern TApplication *Application;
