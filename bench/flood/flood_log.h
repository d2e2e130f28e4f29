// A flood logged to a file as "Log to file…" does, when the environment names
// a folder (DC_BENCH_LOG_DIR=DIR): the memo's log is started there before the
// flood, so that the rate printed is the rate with a log, and afterwards the
// log is checked against what was sent.
#pragma once

#include <cstdint>
#include <string>

class MemoLog;
class TMemo;

// The folder, or "" when floods are not logged.
std::string FloodLogFolder();
// Starts memo's log as a file named name in folder; null (and says why) when
// it could not be made.
MemoLog *StartFloodLog(TMemo &memo, const std::string &folder, const char *name);
// Stops the log and prints its size and whether it holds exactly what was
// sent; true when it does.
bool ReportFloodLog(MemoLog &log, uint64_t sentHash);
