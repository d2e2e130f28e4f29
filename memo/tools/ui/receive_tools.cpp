#include "memo/tools/ui/receive_tools.h"

#include <algorithm>
#include <ctime>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include "memo/tools/ui/find_bar.h"
#include "memo/tools/ui/memo_log.h"
#include "memo/tools/ui/memo_window.h"
#include "memo/tools/ui/save_dialogs.h"
#include "memo/tools/ui/save_run.h"
#include "memo/view/memo.h"
#include "memo/view/memo_display.h"
#include "memo/view/memo_view.h"

namespace {

// A name proposed for a save: the log's name with the suffix of text.
std::string SaveFileName(const std::string &stem)
{
    const std::string log = LogFileName(stem, std::time(nullptr));
    return log.substr(0, log.size() - 4) + ".txt";
}

} // namespace

ReceiveTools::ReceiveTools(TMemo *memo, std::function<std::string()> logStem)
    : ReceiveTools(memo->View(), new MemoLog(memo), std::move(logStem))
{
    largeView_ = AddAction("在新窗口中查看", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), false,
                           &ReceiveTools::OpenLargeView);
}

ReceiveTools::ReceiveTools(MemoView *view, ReceiveTools &memoTools)
    : ReceiveTools(view, memoTools.log_, memoTools.logStem_)
{
}

ReceiveTools::ReceiveTools(MemoView *view, MemoLog *log, std::function<std::string()> logStem)
    : QObject(view), view_(view), logStem_(std::move(logStem)), findBar_(new FindBar(view_)), log_(log)
{
    hold_ = AddAction("保持视图", QKeySequence(Qt::Key_ScrollLock), true, &ReceiveTools::ToggleHold);
    times_ = AddAction("显示时间", QKeySequence(Qt::CTRL | Qt::Key_T), true, &ReceiveTools::ToggleTimes);
    hex_ = AddAction("十六进制", QKeySequence(Qt::CTRL | Qt::Key_H), true, &ReceiveTools::ToggleHex);
    find_ = AddAction("查找…", QKeySequence(Qt::CTRL | Qt::Key_F), false, &ReceiveTools::OpenFind);
    save_ = AddAction("另存为…", QKeySequence(Qt::CTRL | Qt::Key_S), false, &ReceiveTools::SaveAs);
    logToFile_ = AddAction("记录到文件…", QKeySequence(Qt::CTRL | Qt::Key_L), true, &ReceiveTools::ToggleLog);

    // F3 and Shift+F3 find on from the bar's match, opening the bar when it is closed.
    for (const bool backward : {false, true}) {
        auto *step = new QAction(this);
        step->setShortcut(QKeySequence(backward ? Qt::SHIFT | Qt::Key_F3 : Qt::Key_F3));
        step->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(step, &QAction::triggered, this, [this, backward] { findBar_->Find(backward); });
        view_->addAction(step);
    }

    // Qt takes no lock key as a shortcut: Scroll Lock is looked for on its way
    // to the memo or a widget inside it.
    qApp->installEventFilter(this);

    findBar_->OnOpenChanged = [this](bool open) { FindBarOpened(open); };
    log_->WatchState(this, [this] { SyncState(); });
    view_->OnContextMenu = [this](QMenu &menu) { AddMenuItems(menu); };
    view_->OnViewStateChanged = [this] { SyncState(); };
    operatorHold_ = view_->HoldView();
    SyncState();
}

ReceiveTools::~ReceiveTools() = default;

ReceiveTools *ReceiveTools::Of(const TMemo *memo)
{
    MemoView *view = memo ? memo->View() : nullptr;
    if (!view)
        return nullptr;
    for (QObject *child : view->children())
        if (auto *tools = dynamic_cast<ReceiveTools *>(child))
            return tools;
    return nullptr;
}

QAction *ReceiveTools::AddAction(const char *textUtf8, const QKeySequence &key, bool checkable,
                                 void (ReceiveTools::*run)())
{
    auto *action = new QAction(QString::fromUtf8(textUtf8), this);
    action->setShortcut(key);
    // While the memo, its hex view or its find bar has the focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setCheckable(checkable);
    QObject::connect(action, &QAction::triggered, this, [this, run] {
        (this->*run)();
        SyncState(); // the check mark follows the state, whatever the command did
    });
    view_->addAction(action);
    return action;
}

bool ReceiveTools::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_ScrollLock) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == view_ || view_->isAncestorOf(widget))) {
            hold_->trigger();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ReceiveTools::AddMenuItems(QMenu &menu)
{
    SyncState();
    menu.addSeparator();
    menu.addAction(hold_);
    menu.addAction(times_);
    menu.addAction(hex_);
    menu.addSeparator();
    menu.addAction(find_);
    menu.addAction(save_);
    menu.addAction(logToFile_);
    if (largeView_) {
        menu.addSeparator();
        menu.addAction(largeView_);
    }
}

void ReceiveTools::SyncState()
{
    hold_->setChecked(view_->HoldView());
    times_->setChecked(view_->ShowTimes());
    hex_->setChecked(view_->HexView());
    logToFile_->setChecked(log_->Logging());
    save_->setEnabled(saveRun_ == nullptr);
}

void ReceiveTools::ToggleHold()
{
    operatorHold_ = !view_->HoldView();
    view_->SetHoldView(operatorHold_);
}

void ReceiveTools::ToggleTimes() { view_->SetShowTimes(!view_->ShowTimes()); }

void ReceiveTools::ToggleHex() { view_->SetHexView(!view_->HexView()); }

void ReceiveTools::OpenFind() { findBar_->Open(); }

void ReceiveTools::FindBarOpened(bool open)
{
    if (open) {
        operatorHold_ = view_->HoldView();
        view_->SetHoldView(true);
    } else {
        view_->SetHoldView(operatorHold_);
    }
    SyncState();
}

void ReceiveTools::SaveAs()
{
    if (saveRun_)
        return;
    // The selection when there is one; right after an append the whole text
    // is selected, which is the whole history anyway.  What is saved is the
    // history as it was when the operator asked.
    uint64_t begin = std::min(view_->AnchorOffset(), view_->CaretOffset());
    uint64_t end = std::max(view_->AnchorOffset(), view_->CaretOffset());
    const bool selection = begin != end && end - begin < view_->TextLength();
    if (!selection) {
        begin = 0;
        end = view_->TextLength();
    }
    history::HistorySave::Request request;
    request.text = view_->Slice(begin, end);
    request.firstOffset = begin;
    request.times = view_->TimesSnapshot();
    request.characters = memodisplay::HexRowCharacters;
    request.withTimes = view_->ShowTimes();

    SaveChoice choice;
    if (!AskSaveTarget(view_->window(), selection, SaveFileName(LogStem()), choice))
        return;
    request.path = choice.path;
    request.format = choice.format;
    saveRun_ = new HistorySaveRun(std::move(request), view_->window());
    saveRun_->setParent(this);
    saveRun_->OnDone = [this](const history::HistorySave::Result &) {
        saveRun_->deleteLater();
        saveRun_ = nullptr;
        SyncState();
    };
    SyncState();
}

void ReceiveTools::ToggleLog()
{
    if (log_->Logging()) {
        log_->Stop();
        return;
    }
    LogChoice choice;
    if (AskLogTarget(view_->window(), LogFileName(LogStem(), std::time(nullptr)), choice))
        log_->Start(choice.path, choice.withTimes);
}

void ReceiveTools::OpenLargeView()
{
    if (!largeWindow_) {
        largeWindow_ = new MemoWindow(*view_, *this);
        QObject::connect(largeWindow_, &QObject::destroyed, this, [this] { largeWindow_ = nullptr; });
    }
    largeWindow_->ShowAndRaise();
}
