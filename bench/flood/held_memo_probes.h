// What an operator does with a receive memo that holds a whole flood, timed
// through the memo's public interface and key events to its widget only:
// jumping to the start and back to the end, copying everything to the
// clipboard and pasting it, and reading the whole text.
#pragma once

#include <cstddef>
#include <cstdint>

class TMemo;

struct JumpFigures {
    double firstHomeMs = 0, firstEndMs = 0; // the first jump each way
    double worstHomeMs = 0, worstEndMs = 0; // the slowest over all rounds
    int caretAfterHome = -1, caretAfterEnd = -1;
    int rounds = 0;
    bool shown = false; // the widget was visible, so paints really happened
};

// Ctrl+Home, then repaint(); ctrl+End, then repaint(); rounds times.
JumpFigures MeasureJumps(TMemo &memo, int rounds = 3);

struct ClipboardFigures {
    double selectAllMs = 0, copyMs = 0;           // ctrl+A, ctrl+C
    double pasteTextMs = 0, pastePlainMs = 0;     // mimeData()->text(), ->data("text/plain")
    long long pastedChars = -1, pastedBytes = -1; // -1: the clipboard held no text
    long startKiB = 0, peakKiB = 0;               // resident memory around copy and paste
};

// Copies everything with ctrl+A ctrl+C and reads it back as a paste would;
// the clipboard is emptied afterwards so that its copy does not stay.
ClipboardFigures MeasureClipboard(TMemo &memo);

struct TextFigures {
    double ms = 0; // Text() alone
    std::size_t bytes = 0;
    uint64_t hash = 0;
};

// Reads Text() in one go, hashes it and lets it go.
TextFigures MeasureText(TMemo &memo);
