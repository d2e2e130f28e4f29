// Pacing: a pause after each byte and after each line break, for devices with
// small buffers and no flow control.  A send is cut into pieces; after each
// piece the sender waits until the line has taken it, then for the piece's
// delay.  Without pacing a send is one piece.
#pragma once

#include <cstddef>

struct Pacing {
    int byteDelayMs = 0; // after every byte
    int lineDelayMs = 0; // after every line break, on top of the byte's
    bool Active() const { return byteDelayMs > 0 || lineDelayMs > 0; }
};

struct PacedPiece {
    std::size_t length = 0; // 0: nothing can be cut before more bytes come
    int delayMs = 0;        // the pause after the piece
};

// The next piece of the bytes at hand.  A line break is CR LF, LF or CR; a
// CR LF pair is one break, paused after its LF.  A CR that ends the bytes at
// hand while more may follow is held back until its partner is known
// (length 0 when it is the only byte).  Without pacing the piece is all of
// them, with no delay.
PacedPiece NextPacedPiece(const char *bytes, std::size_t count, bool moreToCome, const Pacing &pacing);
