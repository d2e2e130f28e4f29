// The terminal's settings through termios2, the interface that takes any bit
// rate.  <asm/termbits.h>, which declares it, cannot share a translation unit
// with <termios.h>, so it stays in termios2.cpp and the rest of the layer sees
// this plain copy.  Flag values are the kernel's, the same that <termios.h>
// names (CRTSCTS, PARENB, IXON, ...), so callers may build the flag words with
// those names.
#pragma once

#include <cstdint>

struct TerminalState {
    uint32_t iflag = 0;
    uint32_t oflag = 0;
    uint32_t cflag = 0;
    uint32_t lflag = 0;
    uint8_t line = 0;
    uint8_t cc[19] = {};
    uint32_t ispeed = 0;
    uint32_t ospeed = 0;
};

// Both return false with errno set when the ioctl fails (ENOTTY for a file
// that is not a terminal).
bool GetTerminalState(int fd, TerminalState *state);
bool SetTerminalState(int fd, const TerminalState &state);

// Sets input and output to bitsPerSecond, any value, not only the B* table.
void SetTerminalSpeed(TerminalState *state, uint32_t bitsPerSecond);
