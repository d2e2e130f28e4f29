#include "memo/view/caret_keys.h"

#include <QKeyEvent>
#include <QKeySequence>

std::optional<CaretKey> CaretKeyOf(const QKeyEvent *event)
{
    struct Binding {
        QKeySequence::StandardKey move, select;
        CaretMotion motion;
    };
    static const Binding bindings[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, CaretMotion::NextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, CaretMotion::PrevChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, CaretMotion::NextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, CaretMotion::PrevWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, CaretMotion::NextRow},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, CaretMotion::PrevRow},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, CaretMotion::NextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, CaretMotion::PrevPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, CaretMotion::RowStart},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, CaretMotion::RowEnd},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, CaretMotion::TextStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, CaretMotion::TextEnd},
    };
    for (const Binding &b : bindings) {
        if (event->matches(b.select))
            return CaretKey{b.motion, true};
        if (event->matches(b.move))
            return CaretKey{b.motion, false};
    }
    return std::nullopt;
}
