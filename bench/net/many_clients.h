// The network panel's server (listening on 8234) with many loopback clients
// that each connect, send 1 KiB and stay: bytes arrived, time until all are
// accepted and until all bytes are in Memo3, the longest GUI-thread stall,
// peak RSS, and socket descriptors left after the server stops.  Returns
// whether every byte arrived.
#pragma once

int RunManyClients(int count);
