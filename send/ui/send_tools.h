// The send tools of one panel: the send button's path with the panel's send
// options (line breaks, ending, hex, pacing), "Send file…" with its progress
// box, and "Repeat every … ms".  Every send of the panel goes through one
// queue, so that none overtakes another.  With no option changed, a press of
// the send button hands the send memo's text to the line at once, as its
// bytes, exactly as the panel always did.
//
// The operator reaches the tools from the send memo's right-click menu and by
// shortcuts while the memo has the focus (send_tools_menu.cpp); the options
// are kept between runs (send_settings.h).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>

#include "compat/rtl/classes.h"
#include "send/core/repeat_gate.h"
#include "send/core/send_options.h"
#include "send/core/send_queue.h"
#include "send/core/send_text.h"

class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QWidget;
class TButton;
class TMemo;
class SendFileProgress;

class SendTools : public TComponent {
public:
    enum class Panel { Serial, Network };
    // The line a send of the panel goes out on now, given what the line calls
    // once it has drained.  May raise, as the send button does (the server's
    // send with no client); null when there is nothing to send to.
    using LineMaker = std::function<std::shared_ptr<SendLine>(std::function<void()> onDrained)>;

    SendTools(TComponent *owner, Panel panel, TMemo *memo, TButton *sendButton, LineMaker makeLine);
    ~SendTools() override;

    // The send button: text made into bytes with the options and queued
    // behind any send still going.  Bad hex shows its box and sends nothing.
    void SendText(const AnsiString &text);
    // The file's bytes, raw, with a progress box that can cancel the send;
    // a file that cannot be read shows its box with the system's reason.
    void SendFile(const QString &path);
    // The send button's text again every intervalMs (the first at once)
    // until StopRepeat, the line closing or a send failing.
    void StartRepeat(int intervalMs);
    void StopRepeat();
    bool Repeating() const { return repeat_.Running(); }

    const SendOptions &Options() const { return options_; }
    // Takes the options and keeps them for the next run.
    void SetOptions(const SendOptions &options);

    // A send is queued or going.
    bool Busy() const { return queue_->Busy(); }
    Panel Kind() const { return panel_; }
    TMemo *Memo() const { return memo_; }

    // ---- The operator's commands, as the menu and the shortcuts run them ----
    void ChooseAndSendFile(); // a file dialog first
    void ToggleRepeat();      // turning on asks for the interval
    void EditPacing();        // a dialog with both delays

private:
    class Timer;

    // menu (send_tools_menu.cpp)
    void CreateActions();
    void AddMenuItems(QMenu &menu);
    void RefreshActions();

    void RepeatTick();
    void ShowHexError(const AnsiString &text, const HexTextError &error);
    QWidget *Window() const;
    const char *SettingsGroup() const;
    void Guarded(const std::function<void()> &action);

    Panel panel_;
    TMemo *memo_;
    TButton *sendButton_;
    LineMaker makeLine_;
    SendOptions options_;
    std::unique_ptr<Timer> timer_;
    std::shared_ptr<SendQueue> queue_;
    std::function<void()> lineDrained_; // what a line calls: reaches the queue while it lives

    RepeatGate repeat_;
    std::shared_ptr<SendLine> repeatLine_;
    QTimer *repeatTimer_ = nullptr;

    std::vector<QPointer<SendFileProgress>> progress_;

    // The menu's items; also the shortcuts, on the send memo.
    std::unique_ptr<QObject> actionOwner_;
    std::unique_ptr<QMenu> lineBreakMenu_;
    std::unique_ptr<QMenu> endingMenu_;
    QAction *sendAction_ = nullptr;
    std::vector<QAction *> lineBreakActions_;
    std::vector<QAction *> endingActions_;
    QAction *hexAction_ = nullptr;
    QAction *fileAction_ = nullptr;
    QAction *repeatAction_ = nullptr;
    QAction *pacingAction_ = nullptr;
};
