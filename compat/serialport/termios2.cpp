// The one translation unit that includes <asm/termbits.h>; see termios2.h.
#include "compat/serialport/termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

static_assert(sizeof(TerminalState::cc) == sizeof(termios2::c_cc), "termios2 control characters");

bool GetTerminalState(int fd, TerminalState *state)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    state->iflag = t.c_iflag;
    state->oflag = t.c_oflag;
    state->cflag = t.c_cflag;
    state->lflag = t.c_lflag;
    state->line = t.c_line;
    std::memcpy(state->cc, t.c_cc, sizeof state->cc);
    state->ispeed = t.c_ispeed;
    state->ospeed = t.c_ospeed;
    return true;
}

bool SetTerminalState(int fd, const TerminalState &state)
{
    termios2 t{};
    t.c_iflag = state.iflag;
    t.c_oflag = state.oflag;
    t.c_cflag = state.cflag;
    t.c_lflag = state.lflag;
    t.c_line = state.line;
    std::memcpy(t.c_cc, state.cc, sizeof state.cc);
    t.c_ispeed = state.ispeed;
    t.c_ospeed = state.ospeed;
    return ioctl(fd, TCSETS2, &t) == 0;
}

void SetTerminalSpeed(TerminalState *state, uint32_t bitsPerSecond)
{
    // BOTHER in both the output and the input field: the rates are then taken
    // from ospeed and ispeed as given.
    state->cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    state->cflag |= BOTHER | (BOTHER << IBSHIFT);
    state->ispeed = bitsPerSecond;
    state->ospeed = bitsPerSecond;
}
