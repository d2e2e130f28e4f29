// A panel's send options, as the operator sets them and as they are kept
// between runs: the format of a send, its pacing, the repeat interval.
#pragma once

#include "send/core/send_format.h"
#include "send/core/send_pacing.h"

struct SendOptions {
    SendFormat format;
    Pacing pacing;
    int repeatIntervalMs = 1000;
};

// The values the options take; a stored value outside them is not used.
constexpr int kMaxPacingDelayMs = 60000;
constexpr int kMinRepeatIntervalMs = 10;
constexpr int kMaxRepeatIntervalMs = 24 * 60 * 60 * 1000;
