// Which caret motion a key asks for, as the platform's key bindings say
// (arrows, Home/End, Page Up/Down, their ctrl forms), and whether it extends
// the selection (shift).  Shared by the memo's text and hex views.
#pragma once

#include <optional>

class QKeyEvent;

enum class CaretMotion {
    NextChar,
    PrevChar,
    NextWord,
    PrevWord,
    NextRow,
    PrevRow,
    NextPage,
    PrevPage,
    RowStart,
    RowEnd,
    TextStart,
    TextEnd
};

struct CaretKey {
    CaretMotion motion;
    bool select;
};

// The motion of a key event, or none when the key moves no caret.
std::optional<CaretKey> CaretKeyOf(const QKeyEvent *event);

// Up, down and the pages keep the caret's column; the others forget it.
inline bool IsVertical(CaretMotion m)
{
    return m == CaretMotion::NextRow || m == CaretMotion::PrevRow || m == CaretMotion::NextPage ||
           m == CaretMotion::PrevPage;
}
