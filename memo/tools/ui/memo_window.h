// A receive memo's history in a window of its own ("在新窗口中查看"): the
// window fits the memo's 285 × 240 pixels nowhere near a hex row with its
// time, so this one can be resized and maximised.  It is another view of
// the memo's document, with the same text and hex views, times, marks, find,
// save and hold as the memo's own tools: it follows the end as the memo
// does, shows what arrives while it is open, and an edit made in it is an
// edit of the same history.  Closing it changes nothing of the memo.  Its
// size and place are kept for the next time.
#pragma once

#include <QWidget>

class MemoView;
class ReceiveTools;

class MemoWindow : public QWidget {
public:
    // Another view of memo's document, with tools that share memoTools' log
    // and file names; a window of its own, owned by memoTools.
    MemoWindow(MemoView &memo, ReceiveTools &memoTools);
    ~MemoWindow() override;

    MemoView *View() const { return view_; }
    ReceiveTools *Tools() const { return tools_; }
    // Shows the window where it was last, or brings it to the front.
    void ShowAndRaise();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    MemoView *view_;
    ReceiveTools *tools_;
};
