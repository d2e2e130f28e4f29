// Marks in a receive memo's history ("device lost", "reconnected"), drawn
// with their time at the place they were put and never part of Text().
#pragma once

#include <vector>

#include "platform/history/marks.h"

class TMemo;

// Puts a mark of kind at the present end of memo's history.
void PutHistoryMark(TMemo *memo, history::MarkKind kind);

// The marks put into memo so far, in order.
std::vector<history::Mark> HistoryMarksOf(const TMemo *memo);
