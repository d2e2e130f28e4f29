// How the flooded memo shows its history, chosen for a run by the
// environment, so that every flood bench measures every mode:
//   DC_BENCH_MEMO_VIEW=times      the times gutter
//   DC_BENCH_MEMO_VIEW=hex        the hex view
//   DC_BENCH_MEMO_VIEW=hex,times  the hex view with times (any of times, hex, hold, comma-separated)
// Unset: the text view, as the program starts.
#pragma once

#include <string>

class TMemo;

// Applies the mode to memo; returns what it applied ("" when unset), or
// writes a usage line to stderr and exits 2 on a word it does not know.
std::string ApplyMemoViewMode(TMemo &memo);
