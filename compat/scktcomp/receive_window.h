// The receive buffer of every socket the components open.
#pragma once

#include <sys/socket.h>

// The kernel would otherwise let a connection's receive buffer grow to tens of
// MiB, all of which one read notice then hands to the event handler at once.
// Kept to a fixed size, the bytes waiting per notice stay bounded (and so
// does the work per notice), and a faster sender is slowed by TCP's own flow
// control: nothing is lost.  Set before connect or listen, so that the window
// the peer is offered matches it from the start.
inline void LimitReceiveBuffer(int fd)
{
    constexpr int kReceiveBufferBytes = 256 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
}
