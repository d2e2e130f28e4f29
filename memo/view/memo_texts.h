// The receive memo's own texts: the new-data mark of a held view and the
// labels of the marks in the history.  Window texts are GBK bytes in the
// source, as the window's others.
#pragma once

#include <QString>

#include "memo/document/marks.h"

namespace memotexts {

// The mark at the bottom of a held view while more has arrived.
QString NewData();
// What a mark in the history says beside its time.
QString MarkLabel(history::MarkKind kind);

} // namespace memotexts
