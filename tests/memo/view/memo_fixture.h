// A memo on its own, shown at the receive memo's size, with helpers to feed
// it as the panels do and to drive it as an operator does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QString>
#include <gtest/gtest.h>

#include "memo/view/memo.h"
#include "memo/view/memo_view.h"
#include "tests/support/qt_test_support.h"

inline std::string Bytes(const char *text, size_t count) { return std::string(text, count); }
inline QString U16(const char16_t *text) { return QString::fromUtf16(text); }

class MemoTest : public testing::Test {
protected:
    std::unique_ptr<TMemo> memo = std::make_unique<TMemo>(nullptr);

    MemoView *View() { return memo->View(); }
    void Show()
    {
        memo->SetScrollBars(TMemo::ssVertical);
        memo->SetBounds(0, 0, 265, 245);
        View()->show();
    }
    // The text as the operator sees it, line breaks as '\n'.
    QString Shown() { return View()->ShownText(); }
    // Each chunk arrives in its own turn of the event loop.
    void Receive(const std::vector<std::string> &chunks)
    {
        for (const std::string &chunk : chunks) {
            memo->AppendReceived(chunk);
            QCoreApplication::processEvents();
        }
    }
    void PutCaret(int textPosition)
    {
        View()->setFocus();
        memo->SetSelStart(textPosition);
    }
    void Commit(const QString &text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(View(), &event);
    }
};
