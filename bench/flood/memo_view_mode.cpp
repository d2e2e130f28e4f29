#include "bench/flood/memo_view_mode.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "memo/view/memo.h"

std::string ApplyMemoViewMode(TMemo &memo)
{
    const char *mode = std::getenv("DC_BENCH_MEMO_VIEW");
    if (!mode || !*mode)
        return std::string();
    std::istringstream words(mode);
    for (std::string word; std::getline(words, word, ',');) {
        if (word == "times") {
            memo.SetShowTimes(true);
        } else if (word == "hex") {
            memo.SetHexView(true);
        } else if (word == "hold") {
            memo.SetHoldView(true);
        } else {
            std::fprintf(stderr, "DC_BENCH_MEMO_VIEW: '%s' is none of times, hex, hold\n", word.c_str());
            std::exit(2);
        }
    }
    return mode;
}
