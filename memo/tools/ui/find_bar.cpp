#include "memo/tools/ui/find_bar.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "memo/tools/ui/find_highlight.h"
#include "memo/tools/ui/find_pattern.h"
#include "memo/view/memo_display.h"
#include "memo/view/memo_view.h"

namespace {

QString Utf8(const char *text) { return QString::fromUtf8(text); }

const char *const kHex = "十六进制";
const char *const kMatchCase = "区分大小写";
const char *const kTextPlaceholder = "要查找的文字";
const char *const kHexPlaceholder = "如 0D 0A 或 55aa";
const char *const kPrevious = "上一个 (Shift+F3)";
const char *const kNext = "下一个 (F3)";
const char *const kClose = "关闭 (Esc)";
const char *const kFound = "已找到";
const char *const kNotFound = "未找到";
const char *const kWrappedToStart = "已到末尾，从开头继续";
const char *const kWrappedToEnd = "已到开头，从末尾继续";
const char *const kSearching = "正在查找… %1%";
const char *const kCancelled = "已取消查找";

// Which bytes pair up into one character: the memo's rule, built once.
const textstore::PairTable &Pairs()
{
    static const textstore::PairTable pairs(memodisplay::kEncoding);
    return pairs;
}

class TextSearchJob : public FindJob {
public:
    explicit TextSearchJob(history::TextSearch::Request request) : search_(std::move(request), Pairs()) {}
    void Cancel() override { search_.Cancel(); }
    bool Done() const override { return search_.Done(); }
    double Progress() const override { return search_.Progress(); }
    history::TextSearch::Result GetResult() const override { return search_.GetResult(); }

private:
    history::TextSearch search_;
};

QToolButton *MakeButton(QWidget *parent, Qt::ArrowType arrow, const char *tip)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setToolTip(Utf8(tip));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

FindBar::FindBar(MemoView *view)
    : QFrame(view), view_(view), text_(new QLineEdit(this)), hex_(new QCheckBox(Utf8(kHex), this)),
      matchCase_(new QCheckBox(Utf8(kMatchCase), this)), previous_(MakeButton(this, Qt::UpArrow, kPrevious)),
      next_(MakeButton(this, Qt::DownArrow, kNext)), close_(MakeButton(this, Qt::NoArrow, kClose)),
      status_(new QLabel(this)), escape_(new QAction(this))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setCursor(Qt::ArrowCursor);
    close_->setText(Utf8("✕"));
    // The operator may copy what the bar says.
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(3, 2, 3, 2);
    rows->setSpacing(1);
    auto *first = new QHBoxLayout;
    first->setSpacing(4);
    first->addWidget(text_, 1);
    first->addWidget(hex_);
    first->addWidget(matchCase_);
    auto *second = new QHBoxLayout;
    second->setSpacing(2);
    second->addWidget(previous_);
    second->addWidget(next_);
    second->addWidget(status_, 1);
    second->addWidget(close_);
    rows->addLayout(first);
    rows->addLayout(second);

    UpdatePlaceholder();
    QObject::connect(hex_, &QCheckBox::toggled, this, [this](bool hex) {
        matchCase_->setEnabled(!hex);
        UpdatePlaceholder();
    });
    QObject::connect(previous_, &QToolButton::clicked, this, [this] { Find(true); });
    QObject::connect(next_, &QToolButton::clicked, this, [this] { Find(false); });
    QObject::connect(close_, &QToolButton::clicked, this, [this] { Close(); });
    text_->installEventFilter(this);
    // What the bar said was about the text before.
    QObject::connect(text_, &QLineEdit::textEdited, this, [this] { SetStatus(QString()); });
    // Tab goes from the text to the options and back.
    QWidget::setTabOrder(text_, hex_);
    QWidget::setTabOrder(hex_, matchCase_);

    // Esc while the focus is anywhere in the memo or the bar.
    escape_->setShortcut(QKeySequence(Qt::Key_Escape));
    escape_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    escape_->setEnabled(false);
    QObject::connect(escape_, &QAction::triggered, this, [this] { Escape(); });
    view_->addAction(escape_);

    poll_.setInterval(kPollIntervalMs);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    startJob_ = [](history::TextSearch::Request request) -> std::unique_ptr<FindJob> {
        return std::make_unique<TextSearchJob>(std::move(request));
    };
    view_->installEventFilter(this);
    hide();
}

FindBar::~FindBar()
{
    // The search's threads end before the bar's state goes.
    job_.reset();
}

QString FindBar::Status() const { return status_->text(); }

void FindBar::SetStatus(const QString &text) { status_->setText(text); }

void FindBar::UpdatePlaceholder()
{
    text_->setPlaceholderText(Utf8(hex_->isChecked() ? kHexPlaceholder : kTextPlaceholder));
}

void FindBar::Place()
{
    const int height = sizeHint().height();
    setGeometry(0, view_->height() - height, view_->width(), height);
    view_->SetBottomReserve(open_ ? height : 0);
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_ && open_) {
        if (event->type() == QEvent::Resize)
            Place();
        // The scroll area lays out its scroll bars again after a change of
        // size or margins, and the hex view is made when first shown: over
        // the bar unless it is raised again.
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
            event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Find(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void FindBar::Open()
{
    if (!open_) {
        open_ = true;
        escape_->setEnabled(true);
        Place();
        show();
        raise();
        if (OnOpenChanged)
            OnOpenChanged(true);
    }
    text_->setFocus(Qt::ShortcutFocusReason);
    text_->selectAll();
}

void FindBar::Close()
{
    if (!open_)
        return;
    StopSearch();
    open_ = false;
    escape_->setEnabled(false);
    hide();
    view_->SetHighlight(nullptr);
    highlighting_ = false;
    view_->SetBottomReserve(0);
    view_->setFocus(Qt::ShortcutFocusReason);
    if (OnOpenChanged)
        OnOpenChanged(false);
}

void FindBar::Escape()
{
    if (job_) {
        StopSearch();
        SetStatus(Utf8(kCancelled));
        return;
    }
    Close();
}

void FindBar::StopSearch()
{
    poll_.stop();
    if (job_) {
        job_->Cancel();
        job_.reset();
    }
}

void FindBar::Find(bool backward)
{
    if (!open_)
        Open();
    StopSearch();
    const FindPattern typed = MakeFindPattern(text_->text(), hex_->isChecked(), matchCase_->isChecked());
    if (!typed.error.isEmpty()) {
        SetStatus(typed.error);
        return;
    }
    if (typed.pattern.bytes.empty()) {
        SetStatus(QString());
        return;
    }

    // Go on from the bar's match while the memo still has it selected;
    // otherwise from the operator's selection: forward from its start (the
    // whole text selected after an append searches from the top), backward
    // from its end.
    const uint64_t begin = std::min(view_->AnchorOffset(), view_->CaretOffset());
    const uint64_t end = std::max(view_->AnchorOffset(), view_->CaretOffset());
    const bool onMatch = haveMatch_ && begin == selectedBegin_ && end == selectedEnd_;
    history::TextSearch::Request request;
    request.text = view_->Slice(0, view_->TextLength());
    request.pattern = typed.pattern;
    request.backward = backward;
    request.from = backward ? (onMatch ? match_ : end) : (onMatch ? match_ + 1 : begin);
    request.wrap = true;

    SetStatus(QString());
    searching_ = typed.pattern;
    searchingBackward_ = backward;
    job_ = startJob_(std::move(request));
    running_.start();
    if (job_->Done()) {
        Poll();
        return;
    }
    poll_.start();
}

void FindBar::Poll()
{
    if (!job_)
        return;
    if (!job_->Done()) {
        if (running_.elapsed() >= kProgressDelayMs)
            SetStatus(Utf8(kSearching).arg(int(std::floor(std::clamp(job_->Progress(), 0.0, 1.0) * 100))));
        return;
    }
    poll_.stop();
    const history::TextSearch::Result result = job_->GetResult();
    job_.reset();
    Finish(result);
}

void FindBar::Finish(const history::TextSearch::Result &result)
{
    if (result.cancelled) {
        SetStatus(Utf8(kCancelled));
        return;
    }
    const uint64_t end = result.offset + searching_.bytes.size();
    // A clear while the search ran leaves its offset past the text.
    if (!result.found || end > view_->TextLength()) {
        SetStatus(Utf8(kNotFound));
        return;
    }
    SetStatus(Utf8(result.wrapped ? (searchingBackward_ ? kWrappedToEnd : kWrappedToStart) : kFound));
    highlighted_ = searching_;
    view_->SetHighlight(memofind::HighlightMatches(highlighted_));
    highlighting_ = true;
    view_->SelectBytes(result.offset, end);
    // The selection may stand at caret stops around a match that starts or
    // ends inside a pair: what the view selected identifies the match.
    match_ = result.offset;
    selectedBegin_ = std::min(view_->AnchorOffset(), view_->CaretOffset());
    selectedEnd_ = std::max(view_->AnchorOffset(), view_->CaretOffset());
    haveMatch_ = true;
}
