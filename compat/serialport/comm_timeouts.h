// When a read or a write on a port ends, by the Win32 meaning of COMMTIMEOUTS.
#pragma once

#include <cstdint>

#include "compat/win32types/win32_types.h"

struct ReadRule {
    bool takeWhatIsThere = false; // (MAXDWORD, 0, 0): end at once, even with nothing
    bool endOnFirstBytes = false; // (MAXDWORD, MAXDWORD, c): end as soon as any byte is there
    DWORD intervalMs = 0;         // 0: none; the longest gap allowed after the first byte
    bool hasTotal = false;
    uint64_t totalMs = 0; // from the start of the read
};

struct WriteRule {
    bool hasTotal = false;
    uint64_t totalMs = 0;
};

// A read of count bytes under t.  Without any limit it waits for all of them.
inline ReadRule ReadRuleFor(const COMMTIMEOUTS &t, DWORD count)
{
    ReadRule rule;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        rule.takeWhatIsThere = true;
        return rule;
    }
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD) {
        rule.endOnFirstBytes = true;
        rule.hasTotal = t.ReadTotalTimeoutConstant != MAXDWORD;
        rule.totalMs = t.ReadTotalTimeoutConstant;
        return rule;
    }
    rule.intervalMs = t.ReadIntervalTimeout;
    if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
        rule.hasTotal = true;
        rule.totalMs = uint64_t(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
    }
    return rule;
}

inline WriteRule WriteRuleFor(const COMMTIMEOUTS &t, DWORD count)
{
    WriteRule rule;
    if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
        rule.hasTotal = true;
        rule.totalMs = uint64_t(t.WriteTotalTimeoutMultiplier) * count + t.WriteTotalTimeoutConstant;
    }
    return rule;
}
