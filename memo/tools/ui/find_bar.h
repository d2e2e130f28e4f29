// The receive memo's find bar: a strip over the memo's bottom edge with the
// text to find, "Hex" and "match case", previous and next, and a status line.
// It searches the whole history on worker threads over a slice, so the window
// keeps answering while bytes keep arriving; the match is selected and
// scrolled into view, the other matches in view are highlighted.  No match,
// a wrap, bad hex, a search running longer than a moment and a cancelled one
// are said in the status line, never in a box.
#pragma once

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QTimer>

#include "memo/tools/core/text_search.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class MemoView;

// One running search as the bar sees it; TextSearch by default, tests put in
// one of their own to hold a search running as long as they need.
class FindJob {
public:
    virtual ~FindJob() = default; // cancels and joins
    virtual void Cancel() = 0;
    virtual bool Done() const = 0;
    virtual double Progress() const = 0;
    virtual history::TextSearch::Result GetResult() const = 0; // valid once Done()
};

class FindBar : public QFrame {
public:
    // A search running longer than this shows its progress.
    static constexpr int kProgressDelayMs = 200;
    // How often a running search is looked at.
    static constexpr int kPollIntervalMs = 10;

    // A child of view, hidden until opened.
    explicit FindBar(MemoView *view);
    ~FindBar() override;

    // Shows the bar over the memo's bottom edge with the focus in its text
    // field, the text there selected.
    void Open();
    // Cancels a running search and hides the bar; the match stays selected
    // and the focus goes back to the memo.
    void Close();
    bool IsOpen() const { return open_; }

    // Finds the next (previous) match of the bar's text from the current
    // match, or from the memo's selection when there is none.
    void Find(bool backward);
    // Esc: cancels a running search, or closes the bar when none runs.
    void Escape();
    bool Searching() const { return job_ != nullptr; }
    QString Status() const;
    // The pattern whose other matches the memo's views highlight, or null.
    const history::SearchPattern *Highlighted() const { return highlighting_ ? &highlighted_ : nullptr; }

    // Told when the bar opens (true) and closes (false).
    std::function<void(bool open)> OnOpenChanged;

    using JobStarter = std::function<std::unique_ptr<FindJob>(history::TextSearch::Request request)>;
    void SetJobStarter(JobStarter starter) { startJob_ = std::move(starter); }

    // Its parts, for tests and the captions check.
    QLineEdit *TextField() const { return text_; }
    QCheckBox *HexBox() const { return hex_; }
    QCheckBox *CaseBox() const { return matchCase_; }
    QLabel *StatusLabel() const { return status_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Place();
    void SetStatus(const QString &text);
    void Poll();
    void Finish(const history::TextSearch::Result &result);
    void StopSearch();
    void UpdatePlaceholder();

    MemoView *view_;
    QLineEdit *text_;
    QCheckBox *hex_;
    QCheckBox *matchCase_;
    QToolButton *previous_;
    QToolButton *next_;
    QToolButton *close_;
    QLabel *status_;
    QAction *escape_;
    bool open_ = false;

    JobStarter startJob_;
    std::unique_ptr<FindJob> job_;
    history::SearchPattern searching_; // the running search's pattern
    bool searchingBackward_ = false;
    QTimer poll_;
    QElapsedTimer running_;
    history::SearchPattern highlighted_; // what the view highlights, while highlighting_
    bool highlighting_ = false;
    // The match the bar selected last (its first byte) and the selection it
    // made: the next search goes on from the match while the memo still has
    // that selection.
    uint64_t match_ = 0;
    uint64_t selectedBegin_ = 0, selectedEnd_ = 0;
    bool haveMatch_ = false;
};
