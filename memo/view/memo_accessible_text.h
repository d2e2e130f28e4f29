// The memo's text as screen readers count it, read from the store in pieces.
//
// A character offset is a text position of the store (the one SelStart
// counts): each shown character is one QChar (a byte on its own or a GBK
// pair; gbk::PairChar never gives a surrogate, so a pair is one QChar too),
// each byte of a line break is one QChar, CR as '\r' and LF as '\n', and the
// cut inside a long line adds nothing.  So CR LF is two characters, and bytes
// arriving later never change the characters before them, except that a lone
// lead byte at the end becomes a pair when its trail comes.
#pragma once

#include <cstdint>

#include <QString>

#include "memo/textstore/text_store.h"

namespace memoaccessible {

// The shown characters [begin, end), clamped to the text.  Reads about
// 2 * (end - begin) bytes: callers bound the range.
QString ShownText(const textstore::TextStore &store, uint64_t begin, uint64_t end);

// The line (a paragraph of the store: at most its cut length, with its
// break) that holds the character at position; position == the character
// count gives the last line.
struct Line {
    uint64_t begin = 0, end = 0;
};
Line LineAt(const textstore::TextStore &store, uint64_t position);

} // namespace memoaccessible
