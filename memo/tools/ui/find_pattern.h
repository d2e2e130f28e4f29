// What the find bar's text stands for: the memo's bytes of the typed text
// (Chinese as its code page 936 pairs), or with "Hex" ticked the bytes its hex
// digits give.  Text that cannot be searched for says why, in the bar's words.
#pragma once

#include <QString>

#include "memo/tools/core/text_search.h"

struct FindPattern {
    history::SearchPattern pattern; // empty bytes: nothing to search for
    QString error;                  // set when the text is bad hex; then nothing is searched
};

FindPattern MakeFindPattern(const QString &typed, bool hex, bool matchCase);
