// The memo's text as its document shows it, and the 8-bit text it stands for.
//
// Received line breaks stay inside a block as U+2028 (a line break that is no
// block), so that a flood of short lines does not cost one block each; an
// invisible joiner before it tells a lone LF (U+200C) or a lone CR (U+200D)
// from CR LF.  Joiners cling to the character before them, so the caret never
// stands between a line's last character and its marker.
// A block ends at a received break once it is long enough, or is cut softly
// when a line runs on without one; each block's user state says how it ends.
// The Enter key makes a block whose default state -1 is CR LF; Shift+Enter
// makes a U+2028, also CR LF.  A marker left without its U+2028 (the operator
// deleted the break) stands for nothing.
#pragma once

#include <QString>
#include <QStringView>

#include "platform/rtl/sysutils.h"

namespace memotext {

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kLfMark = 0x200C;
constexpr char16_t kCrMark = 0x200D;

inline bool IsMark(char16_t c) { return c == kLfMark || c == kCrMark; }

enum class BreakKind : int { CrLf = -1, Lf = 1, Cr = 2, Soft = 3 };

// Bytes of the break that ends a block with this user state ("" for soft).
const char *BreakBytes(int blockState);

// Appends the bytes that shown (one block's text) stands for.
void AppendBytes(QStringView shown, AnsiString &out);
int ByteLength(QStringView shown);

// Text positions count every shown character as one and a CR LF break as
// two, as the platform's memo counts them; markers count nothing.
int TextLength(QStringView shown);
// The offset in shown where text position p lies (clamped); a position at
// or inside a break lies right before its separator.
int OffsetOfTextPosition(QStringView shown, int p);

// shown with every break as '\n' and no markers, for the clipboard.
QString ForClipboard(QStringView shown);

} // namespace memotext
