// The receive memo's tools, wired in one place: the right-click menu's items
// after the text field's own ones, and the same commands as shortcuts while
// the memo (or its find bar) has the focus:
//
//   保持视图     Scroll Lock  hold the view while bytes keep arriving
//   显示时间     Ctrl+T       arrival times in a gutter
//   十六进制     Ctrl+H       the hex view
//   查找…        Ctrl+F       the find bar (F3 next, Shift+F3 previous)
//   另存为…      Ctrl+S       save the history, or the selection
//   记录到文件…  Ctrl+L       log every received chunk to a file (a toggle)
//   在新窗口中查看 Ctrl+Shift+N the same history in a window of its own, which
//                             can be resized and maximised (memo_window.h)
//
// The hold is on by itself while the find bar is open; closing the bar puts
// back the operator's own setting (the one chosen last, also while the bar
// was open).
#pragma once

#include <functional>
#include <string>

#include <QObject>

class QAction;
class QMenu;
class TMemo;
class MemoView;
class FindBar;
class MemoLog;
class MemoWindow;
class HistorySaveRun;

class ReceiveTools : public QObject {
public:
    // Attaches the tools to memo; they live as long as its widget.  logStem
    // names the memo's source for proposed file names ("COM4", "host_port").
    ReceiveTools(TMemo *memo, std::function<std::string()> logStem);
    // The tools of another view of a memo's document (its larger window):
    // the memo's log and file names; they live as long as view.
    ReceiveTools(MemoView *view, ReceiveTools &memoTools);
    ~ReceiveTools() override;

    // The tools attached to memo, or null.
    static ReceiveTools *Of(const TMemo *memo);

    FindBar &Find() const { return *findBar_; }
    MemoLog &Log() const { return *log_; }
    std::string LogStem() const { return logStem_ ? logStem_() : std::string(); }

    // The commands, as the menu and the shortcuts run them.
    void ToggleHold();
    void ToggleTimes();
    void ToggleHex();
    void OpenFind();
    void SaveAs();
    void ToggleLog();
    // Shows the history in a window of its own (raises it when it shows).
    void OpenLargeView();

    // The menu's and shortcuts' actions, in menu order; for tests.
    QAction *HoldAction() const { return hold_; }
    QAction *TimesAction() const { return times_; }
    QAction *HexAction() const { return hex_; }
    QAction *FindAction() const { return find_; }
    QAction *SaveAction() const { return save_; }
    QAction *LogAction() const { return logToFile_; }
    // Only on the memo's own tools.
    QAction *LargeViewAction() const { return largeView_; }
    // The larger window while it is open, else null.
    MemoWindow *LargeView() const { return largeWindow_; }
    // A save running, or null.
    HistorySaveRun *RunningSave() const { return saveRun_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ReceiveTools(MemoView *view, MemoLog *log, std::function<std::string()> logStem);
    QAction *AddAction(const char *textUtf8, const QKeySequence &key, bool checkable, void (ReceiveTools::*run)());
    void AddMenuItems(QMenu &menu);
    void FindBarOpened(bool open);
    void SyncState();

    MemoView *view_;
    std::function<std::string()> logStem_;
    FindBar *findBar_;
    MemoLog *log_;
    HistorySaveRun *saveRun_ = nullptr;
    bool operatorHold_ = false; // the operator's own setting, put back when the find bar closes

    QAction *hold_, *times_, *hex_, *find_, *save_, *logToFile_;
    QAction *largeView_ = nullptr;
    MemoWindow *largeWindow_ = nullptr;
};
